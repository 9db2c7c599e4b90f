#include "weixin/worker/socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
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

Result<std::string> read_line(int fd, std::size_t limit, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char buf[4096];
  while (line.size() < limit) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(os_error_text(ETIMEDOUT));
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return fail(os_error_text(errno));
    if (ready <= 0) continue;
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, limit - line.size()), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    std::size_t seen = line.size();
    line.append(buf, static_cast<std::size_t>(n));
    if (auto nl = line.find('\n', seen); nl != std::string::npos) {
      line.resize(nl + 1);
      break;
    }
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
