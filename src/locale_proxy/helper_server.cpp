#include "locale_proxy/helper_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/pac_cache.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

constexpr std::string_view kHead =
    "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nCache-Control: no-store\r\nContent-Length: ";

std::string head_for(std::size_t length) { return std::string(kHead) + std::to_string(length) + "\r\n\r\n"; }

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The file's bytes when it is a regular file of at most 2 MiB; nothing otherwise.
std::optional<std::string> read_capped(const std::filesystem::path& path) {
  process::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxServedFileBytes)) {
    return std::nullopt;
  }
  auto bytes = fs_ops::read_fd_up_to(fd.get(), kMaxServedFileBytes);
  if (!bytes || bytes->size() > kMaxServedFileBytes) return std::nullopt;  // grew while we read it
  return std::move(*bytes);
}

// The target of "GET <target> ..." in the first line, or nothing.
std::optional<std::string_view> get_target(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() != text.size() && line.ends_with('\r')) line.remove_suffix(1);
  if (!line.starts_with("GET ")) return std::nullopt;
  line.remove_prefix(4);
  auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return line.substr(0, space);
}

void set_timeout(int fd, int option, std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

void write_ignoring_errors(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string answer_request(std::string_view request, const std::filesystem::path& folder, std::uint32_t uid) {
  std::string text = utf8_lossy(request);
  auto target = get_target(text);
  if (!target) return std::string(kNotFound);
  if (*target == "/health") {
    std::string body = identity_answer(uid);
    return head_for(body.size()) + body;
  }
  std::string_view kind;
  std::string_view rest;
  if (target->starts_with("/oxtaven-locale/")) {
    kind = "locale";
    rest = target->substr(16);
  } else if (target->starts_with("/oxtaven-original/")) {
    kind = "original";
    rest = target->substr(18);
  } else {
    return std::string(kNotFound);
  }
  if (rest.size() != 68 || !rest.ends_with(".pac")) return std::string(kNotFound);
  std::string_view digits = rest.substr(0, 64);
  for (char c : digits) {
    if (!hex_digit(c)) return std::string(kNotFound);
  }
  auto body = read_capped(folder / (std::string(kind) + "-" + std::string(digits) + ".pac"));
  if (!body) return std::string(kNotFound);
  return head_for(body->size()) + *body;
}

void serve_connection(int fd, const std::filesystem::path& folder, ServerTimings timings) {
  process::OwnedFd conn(fd);
  set_timeout(fd, SO_RCVTIMEO, timings.read);
  set_timeout(fd, SO_SNDTIMEO, timings.write);
  char buf[kMaxRequestBytes] = {};
  ssize_t n;
  do {
    n = ::recv(fd, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return;
  std::string answer = answer_request(std::string_view(buf, static_cast<std::size_t>(n)), folder,
                                      static_cast<std::uint32_t>(::getuid()));
  if (answer.starts_with("HTTP/1.0 200")) {
    // Head and body go out as two writes; a failed head does not stop the body.
    auto split = answer.find("\r\n\r\n") + 4;
    write_ignoring_errors(fd, std::string_view(answer).substr(0, split));
    write_ignoring_errors(fd, std::string_view(answer).substr(split));
  } else {
    write_ignoring_errors(fd, answer);
  }
}

void serve(int listener, const std::filesystem::path& folder, ServerTimings timings) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) return;  // the listener is gone
      // Out of descriptors or memory: retrying at once would only spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::usleep(10000);
      continue;
    }
    serve_connection(fd, folder, timings);
  }
}

}  // namespace oxtaven::macos_proxy_runtime
