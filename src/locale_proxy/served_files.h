#pragma once
// The PAC files the helper serves, read without following a link and capped in size, with the
// last few kept in memory. The system asks for the same PAC again and again, so a kept copy
// saves the open and the read. A copy is used only while the file's identity (device, inode,
// size, change and modification times) is what it was when the copy was read, looked at again
// once the copy has been used for `recheck` without a look. The files are named by the digest of
// what they hold, so within that time the most a copy can do is answer for a file just removed,
// with the bytes it had.
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oxtaven::macos_proxy_runtime {

// The file's bytes when it is a regular file of at most `max_bytes`; nothing otherwise.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                             struct stat* identity = nullptr);

class ServedFiles {
 public:
  struct Limits {
    std::size_t files = 16;
    std::size_t bytes = 4 * 1024 * 1024;  // of all kept copies together
    std::chrono::milliseconds recheck{100};
    // A file changed this recently may still be changing within one tick of the file system's
    // clock, where a later change would leave its times as they are: no copy of it is kept.
    std::chrono::seconds settle{2};
  };

  explicit ServedFiles(std::size_t max_file_bytes) : ServedFiles(max_file_bytes, Limits{}) {}
  ServedFiles(std::size_t max_file_bytes, Limits limits) : max_file_bytes_(max_file_bytes), limits_(limits) {}

  // The file's current bytes, as `read_regular_file` gives them.
  std::optional<std::string> read(const std::filesystem::path& path);

  std::size_t kept_bytes() const { return kept_bytes_; }

 private:
  struct Kept {
    std::string path;
    struct stat identity;
    std::string bytes;
    std::chrono::steady_clock::time_point checked;
  };

  void forget(std::size_t index);
  void keep(std::string path, const struct stat& identity, const std::string& bytes);

  std::size_t max_file_bytes_;
  Limits limits_;
  std::vector<Kept> kept_;  // oldest first
  std::size_t kept_bytes_ = 0;
};

}  // namespace oxtaven::macos_proxy_runtime
