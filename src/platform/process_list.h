#pragma once
// The running processes of the current user, each with the path of its executable.
//
// Only processes owned by this program's effective user are ever reported: another user's
// process can be neither stopped by us nor a reason to refuse this user's operation. A process
// whose executable path cannot be read (it ended, or it is a kernel thread) is left out, and so
// is one whose executable file has been deleted: that process no longer runs the file at the
// path it was started from.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace oxtaven::platform {

struct ProcessEntry {
  pid_t pid = 0;
  std::string executable;  // the path's raw bytes
};

// Every current-user process, in ascending process-id order. Errors: the process table cannot be
// read (the system's error text).
Result<std::vector<ProcessEntry>> list_user_processes();

// The executable path of `pid` when it is a current-user process with a readable executable path
// that has not been deleted; nothing otherwise.
std::optional<std::string> user_process_executable(pid_t pid);

// The path of the program file this process runs. Errors: the system's error text.
Result<std::filesystem::path> running_executable();

// Whether `pid` runs under this program's effective user (its executable need not be readable).
bool is_current_user_process(pid_t pid);

}  // namespace oxtaven::platform
