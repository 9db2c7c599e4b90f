#pragma once
// An advisory whole-file lock (flock) held for the lifetime of the value.
#include <filesystem>
#include <optional>

#include "base/error.h"

namespace oxtaven {

// Holds an exclusive flock on an open descriptor of a lock file.
//
// The file is opened (created when missing, mode 0600 before the umask) with O_CLOEXEC, so a
// child process never inherits the lock and it ends with our process. Dropping the value closes
// the descriptor, which releases the lock. flock locks belong to the open file description: a
// second FileLock on the same path in the same process contends like another process would.
class FileLock {
 public:
  // Waits until the lock is free (retrying on EINTR). Errors: the system's error text of the
  // open or of flock.
  static Result<FileLock> acquire(const std::filesystem::path& path);
  // Does not wait: nullopt when another holder has it, an error text on any other failure.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  int fd() const { return fd_; }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace oxtaven
