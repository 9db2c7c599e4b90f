#pragma once
// Rollout files, their backups and the records of kept lines are read, compared and copied in
// pieces of bounded size: a conversation can hold a gigabyte, and neither the migration nor its
// roll back ever holds one whole. A form of a rollout file is its header (held in memory, at
// most 1 MiB) followed by a body that lies in a file.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oxtaven::thread_provider {

inline constexpr std::size_t kPieceBytes = 256 * 1024;

// Up to `size` bytes at `offset`; fewer only at the end of the file.
Result<std::size_t> read_at(int fd, char* buf, std::size_t size, std::uint64_t offset);
Status write_at(int fd, std::string_view bytes, std::uint64_t offset);

// A run of bytes held in memory (`fd` < 0) or lying in an open file from `at`.
struct Span {
  std::string_view memory;
  int fd = -1;
  std::uint64_t at = 0;
  std::uint64_t size = 0;
};
inline Span in_memory(std::string_view bytes) { return {bytes, -1, 0, bytes.size()}; }
inline Span in_file(int fd, std::uint64_t at, std::uint64_t size) { return {{}, fd, at, size}; }

// Spans one after another, read as one run of bytes. The memory and files must outlive it.
class Bytes {
 public:
  Bytes() = default;
  Bytes(std::initializer_list<Span> spans);
  Bytes then(Span span) const;
  Bytes then(const Bytes& more) const;
  std::uint64_t size() const { return size_; }
  // Bytes [offset, offset + size) into `buf`, cut at the end; returns how many. A file shorter
  // than its span fails with "会话仍在被其他程序使用，已保留最新内容，请退出后重试": it changed under
  // the lock of the caller, which only another program can do.
  Result<std::size_t> read(std::uint64_t offset, char* buf, std::size_t size) const;
  // Writes them at `offset` of `fd`, or (offset none) sequentially at its position.
  Status write_to(int fd, std::uint64_t offset) const;
  Status append_to(int fd) const;

 private:
  std::vector<Span> spans_;
  std::uint64_t size_ = 0;
};

// Whether `fd` holds `bytes` from its start (it may be longer).
Result<bool> starts_with(int fd, const Bytes& bytes);

}  // namespace oxtaven::thread_provider
