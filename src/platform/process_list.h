#pragma once
// The running processes, each with the path of its executable.
//
// The user lists report only processes owned by this program's effective user: what this user
// may stop (CC Switch, an app it started). The all-users list of one folder also reports other
// users' processes with their owner, for the one question where they matter: whether anyone still
// runs an app bundle that is about to be replaced. A process whose executable path cannot be read (it
// ended, or it is a kernel thread) is left out, and so is one whose executable file has been
// deleted: that process no longer runs the file at the path it was started from.
#include <sys/types.h>

#include <filesystem>
#include <functional>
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

struct OwnedProcess {
  pid_t pid = 0;
  uid_t owner = 0;
  std::string executable;  // the path's raw bytes
};

// Every process of any user whose executable lies inside `folder` (a canonical path, compared by
// whole components), in ascending process-id order. Where the system keeps another user's
// executable link from us, only facts that user cannot forge count, never the name the process
// gives itself: its first argument stands for the executable only when it names, in normal form,
// a file inside `folder` that the process could run at all (its user and group ids, as the system
// keeps them, may search every folder down to the file and execute it); the entry then carries
// that file's resolved path. Errors: the process table cannot be read (the system's error text).
Result<std::vector<OwnedProcess>> list_processes_inside(const std::filesystem::path& folder);

// One process of any user whose executable path the system shows us; nothing otherwise.
std::optional<OwnedProcess> any_process(pid_t pid);

// Calls `visit` with the working folder, the executable and the path of every open file of each
// process whose descriptors this program may read (at least every process of its own user), a
// deleted file's path included: what a running program still uses or writes. Errors: the process
// table cannot be read (the system's error text).
Status visit_paths_in_use(const std::function<void(const std::filesystem::path&)>& visit);

// Whether a process with this id exists (of any user).
bool process_exists(pid_t pid);

// The path of the program file this process runs. Errors: the system's error text.
Result<std::filesystem::path> running_executable();

// Whether `pid` runs under this program's effective user (its executable need not be readable).
bool is_current_user_process(pid_t pid);

}  // namespace oxtaven::platform
