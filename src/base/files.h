#pragma once
// Durable and atomic file writes shared by every subsystem.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxtaven {

namespace fs_ops {

// Flushes an open file to stable storage (F_FULLFSYNC on macOS, fsync elsewhere), retrying
// while interrupted. Errors are the system's error text.
Status flush_fd(int fd);
// Opens `path` read-only and flushes it; used for files and, after a rename, their folder.
Status flush_path(const std::filesystem::path& path);
// Flushes the folder that holds `path`, so a rename into it survives a crash.
Status flush_parent(const std::filesystem::path& path);
// rename(2) with the system's error text.
Status rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames only when `to` does not exist at the moment of the rename (renameat2 with
// RENAME_NOREPLACE on Linux, renamex_np with RENAME_EXCL on macOS), so a file that appeared after
// a caller's check is never replaced. Errors: the system's error text; EEXIST's when `to` exists.
Status rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes `path` and everything inside it (a link itself, never what it points to); nothing there
// is success. Errors: the system's error text.
Status remove_all(const std::filesystem::path& path);
// Reads a whole file; the system's error text on failure.
Result<std::string> read_file(const std::filesystem::path& path);
// Reads a whole file that another program writes: a symbolic link at `path` is refused, and so
// is anything but a regular file or a file larger than `max_bytes`, before a byte is read.
// Errors: the system's error text, "not a regular file", "file is larger than <max> bytes".
Result<std::string> read_regular_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes);
// Creates `path` as a new file (never through an existing name or link) with `mode` under the
// umask, writes `bytes`, flushes and closes it. On any failure the file is removed again.
// Errors: the failed step's system error text.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode);
// Reads an open descriptor to its end, but never more than `max_bytes` + 1 bytes, so that a
// caller bounding its input can tell an over-long one (size() > max_bytes) without holding it
// whole. Retries interrupted reads. Errors: the system's error text.
Result<std::string> read_fd_up_to(int fd, std::size_t max_bytes);

// A whole-file read that never holds more than `max_bytes` + 1 bytes of it.
struct BoundedRead {
  enum class Outcome { Read, Missing, TooLarge };
  Outcome outcome = Outcome::Read;
  std::string bytes;  // the content when Read
};
// Reads `path` (following symbolic links) when it holds at most `max_bytes` bytes. A file that
// does not exist is Missing; one whose size, or whose content as it is read, passes the limit is
// TooLarge, decided before the bytes are kept. Other failures: the system's error text.
Result<BoundedRead> read_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes);

#ifdef OXTAVEN_TEST_HOOKS
// Test seam: consulted before every step of the writers and of the helpers above. Returning a
// non-zero errno makes that step fail with that error, so tests can reach failure paths that
// need permissions root ignores. Steps: "create_dirs", "open", "chmod", "write", "flush",
// "close", "rename", "flush_folder", "remove" (before a removal starts, with the removed path).
using FaultHook = std::function<int(std::string_view step, const std::filesystem::path& path)>;
// Installs the hook for the current process; returns the previous one.
FaultHook set_fault_hook(FaultHook hook);
#endif

}  // namespace fs_ops

namespace connect {

// Writes `bytes` to `target` so that no reader ever sees a partial file and no other user can read it.
//
// Sequence: create missing parent folders (default mode under the umask); write a sibling
// temporary file named after `target` with its extension replaced by
// "oxtaven-tmp-<pid>-<uuid v4>", created exclusively with mode 0600 and made private again with
// the auth-permission protect step; flush it to stable storage; close it; rename it over `target`.
// Errors: the failed step's system error text, or the permission error text of the protect step.
// On any failure past the folder step the temporary file is removed and `target` keeps its old
// content. The folder entry itself is not flushed: callers that need the rename durable call
// fs_ops::flush_parent afterwards.
Status write_private_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// The same for content too large to hold in memory: `fill` writes it to the temporary file's
// descriptor (sequentially, from its start).
using FileFill = std::function<Status(int fd)>;
Status write_private_file_atomic_with(const std::filesystem::path& target, const FileFill& fill);

}  // namespace connect

// Writes `bytes` to `target` atomically for plain state files that hold no secrets: the sibling
// with the extension replaced by "tmp" is written (created with `mode` before the umask when
// missing, truncated when present), flushed and renamed over `target`. The temporary name is
// fixed, so callers serialise writers of one target (they hold its lock). On failure the
// temporary file is removed and `target` keeps its old content.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, unsigned mode = 0666);

// The sibling path of `target` whose extension is replaced by `extension` (a name without an
// extension gets one after a new dot); exposed so tests and callers can find temporary names.
std::filesystem::path with_replaced_extension(const std::filesystem::path& target, std::string_view extension);

}  // namespace oxtaven
