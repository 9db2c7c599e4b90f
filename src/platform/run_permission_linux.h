#pragma once
// Whether another user's process could run a given program file at all, told only from what that
// user cannot forge: the user and group ids the system keeps for the process, and the owner,
// group and mode of every folder on the way down to the file and of the file itself.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace oxtaven::platform::linux_detail {

struct ProcessIdentity {
  std::vector<uid_t> uids;  // real, effective, saved and file-system user ids
  std::vector<gid_t> gids;  // the same four group ids and the supplementary groups
};

// From /proc/<pid>/status; nothing when it cannot be read or parsed.
std::optional<ProcessIdentity> process_identity(pid_t pid);

// The canonical path of `file` when one of the identity's user ids (with all its groups) may
// search every folder from the root down to it and execute it, judged by owner, group and mode
// bits as the system does for an ordinary user (any execute bit for root); nothing otherwise.
// Access control lists and capabilities are not consulted. Links in `file` are resolved first, so
// a caller passes only a path inside folders it knows; the resolved chain is then read without
// following any link.
std::optional<std::filesystem::path> runnable_by(const ProcessIdentity& identity, const std::filesystem::path& file);

}  // namespace oxtaven::platform::linux_detail
