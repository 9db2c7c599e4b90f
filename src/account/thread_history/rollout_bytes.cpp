#include "account/thread_history/rollout_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/os_error.h"

namespace oxtaven::thread_provider {

namespace {
constexpr std::string_view kChanged = "会话仍在被其他程序使用，已保留最新内容，请退出后重试";

Status write_some(int fd, std::string_view bytes, const std::uint64_t* offset) {
  std::uint64_t done = 0;
  while (done < bytes.size()) {
    const char* data = bytes.data() + done;
    const std::size_t left = bytes.size() - done;
    ssize_t n = offset ? ::pwrite(fd, data, left, static_cast<off_t>(*offset + done)) : ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    done += static_cast<std::uint64_t>(n);
  }
  return {};
}

// Writes `bytes` piece by piece, at `offset` onwards or (none) at the file's position.
Status write_bytes(const Bytes& bytes, int fd, const std::uint64_t* offset) {
  std::string piece(std::min<std::uint64_t>(kPieceBytes, bytes.size()), '\0');
  for (std::uint64_t done = 0; done < bytes.size();) {
    auto n = bytes.read(done, piece.data(), piece.size());
    if (!n) return fail(n.error());
    const std::uint64_t at = offset ? *offset + done : 0;
    if (auto r = write_some(fd, std::string_view(piece.data(), *n), offset ? &at : nullptr); !r) return r;
    done += *n;
  }
  return {};
}

}  // namespace

Result<std::size_t> read_at(int fd, char* buf, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buf + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status write_at(int fd, std::string_view bytes, std::uint64_t offset) { return write_some(fd, bytes, &offset); }

Bytes::Bytes(std::initializer_list<Span> spans) {
  for (const Span& span : spans) *this = then(span);
}

Bytes Bytes::then(Span span) const {
  Bytes out = *this;
  if (span.size == 0) return out;
  out.spans_.push_back(span);
  out.size_ += span.size;
  return out;
}

Bytes Bytes::then(const Bytes& more) const {
  Bytes out = *this;
  for (const Span& span : more.spans_) out = out.then(span);
  return out;
}

Result<std::size_t> Bytes::read(std::uint64_t offset, char* buf, std::size_t size) const {
  std::size_t done = 0;
  std::uint64_t start = 0;
  for (const Span& span : spans_) {
    if (done == size) break;
    const std::uint64_t end = start + span.size;
    if (offset + done < end) {
      const std::uint64_t within = offset + done - start;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, span.size - within));
      if (span.fd < 0) {
        std::memcpy(buf + done, span.memory.data() + within, n);
      } else {
        auto got = read_at(span.fd, buf + done, n, span.at + within);
        if (!got) return fail(got.error());
        if (*got != n) return fail(std::string(kChanged));
      }
      done += n;
    }
    start = end;
  }
  return done;
}

Status Bytes::write_to(int fd, std::uint64_t offset) const { return write_bytes(*this, fd, &offset); }
Status Bytes::append_to(int fd) const { return write_bytes(*this, fd, nullptr); }

Result<bool> starts_with(int fd, const Bytes& bytes) {
  const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, bytes.size()));
  std::string expected(piece, '\0'), found(piece, '\0');
  for (std::uint64_t done = 0; done < bytes.size();) {
    auto n = bytes.read(done, expected.data(), piece);
    if (!n) return fail(n.error());
    auto got = read_at(fd, found.data(), *n, done);
    if (!got) return fail(got.error());
    if (*got != *n || std::memcmp(expected.data(), found.data(), *n) != 0) return false;
    done += *n;
  }
  return true;
}

}  // namespace oxtaven::thread_provider
