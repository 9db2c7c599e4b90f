#pragma once
// Whether a process holds a file open, and signalling a process, so that a program can end its
// own helper process when the helper no longer answers, and never hit another process that reused
// the helper's id.
#include <sys/types.h>

#include <filesystem>
#include <functional>

#include "base/error.h"

namespace oxtaven::platform {

// Whether `pid`, a current-user process, holds `file` open (the same file, by device and inode;
// a link planted in place of `file` is never followed).
bool user_process_holds(pid_t pid, const std::filesystem::path& file);

// Sends `signal` to `pid` only when `confirm()` holds after the process has been pinned: a
// process that ended and whose id was reused before the check is never the one signalled.
// Gives whether the signal was sent.
bool signal_confirmed(pid_t pid, int signal, const std::function<bool()>& confirm);

}  // namespace oxtaven::platform
