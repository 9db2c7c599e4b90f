#include "locale_proxy/helper_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/process.h"
#include "base/socket_connect.h"
#include "base/text.h"
#include "platform/listening_socket.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

constexpr std::size_t kMaxAnswer = 512;

std::uint32_t real_uid() { return static_cast<std::uint32_t>(::getuid()); }

// This user's port; test builds may move it so that test daemons never meet a real one.
std::uint16_t own_port() {
#ifdef OXTAVEN_TEST_HOOKS
  if (const char* p = std::getenv(kTestHelperPortVariable); p && *p) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(p, p + std::strlen(p), value);
    if (ec == std::errc() && *end == '\0' && value > 0 && value <= 65535) return static_cast<std::uint16_t>(value);
  }
#endif
  return helper_port(real_uid());
}

timeval to_timeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

bool connect_within(int fd, const sockaddr_in& addr, std::chrono::milliseconds limit) {
  return oxtaven::connect_within(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, limit);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::uint16_t helper_port(std::uint32_t uid) { return static_cast<std::uint16_t>(uid % 30000 + 25100); }

sockaddr_in helper_address() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(own_port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

std::string identity_answer(std::uint32_t uid) { return "oxtaven-locale-helper-v1:" + std::to_string(uid); }

std::string local_prefix(std::uint32_t uid) {
  return "http://127.0.0.1:" + std::to_string(helper_port(uid)) + "/oxtaven-locale/";
}

std::string local_prefix() { return "http://127.0.0.1:" + std::to_string(own_port()) + "/oxtaven-locale/"; }

std::string original_pac_url(std::string_view wrapper_digest) {
  return "http://127.0.0.1:" + std::to_string(own_port()) + "/oxtaven-original/" + std::string(wrapper_digest) + ".pac";
}

bool helper_ready_at(std::uint16_t port, HelperTimings timings) {
  process::OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!connect_within(fd.get(), addr, timings.connect)) return false;
  timeval tv = to_timeval(timings.read);
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (!write_all(fd.get(), kReadinessRequest)) return false;
  std::string answer;
  char buf[kMaxAnswer];
  while (answer.size() < kMaxAnswer) {
    ssize_t n = ::recv(fd.get(), buf, kMaxAnswer - answer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  fd.reset();
  if (!is_valid_utf8(answer) || !answer.ends_with(identity_answer(real_uid()))) return false;
  // The answer can be replayed by anyone who read it once; the socket's owner cannot.
  auto owner = platform::loopback_listener_owner(port);
  return owner && *owner == ::getuid();
}

bool helper_ready(HelperTimings timings) { return helper_ready_at(own_port(), timings); }

bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (unsigned char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace oxtaven::macos_proxy_runtime
