#include "weixin/worker/socket_io.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "base/os_error.h"

namespace oxtaven::connect::worker {

void set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<std::string> read_line(int fd, std::size_t limit) {
  std::string line;
  char buf[1024];
  while (line.size() < limit) {
    // Never read past the line feed: one byte at a time would be slow, so peek first.
    std::size_t want = std::min(sizeof buf, limit - line.size());
    ssize_t n = ::recv(fd, buf, want, MSG_PEEK);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    std::string_view got(buf, static_cast<std::size_t>(n));
    auto nl = got.find('\n');
    std::size_t take = nl == std::string_view::npos ? got.size() : nl + 1;
    ssize_t r = ::recv(fd, buf, take, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    line.append(buf, static_cast<std::size_t>(r));
    if (nl != std::string_view::npos) break;
  }
  return line;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace oxtaven::connect::worker
