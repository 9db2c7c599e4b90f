#include "relay_control/relay_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "base/process.h"
#include "base/socket_connect.h"
#include "base/text.h"
#include "locale_proxy/pac.h"

namespace oxtaven::commands {
namespace {

using macos_proxy_runtime::kOpenAiConfigHost;
constexpr std::size_t kMaxTunnelHead = 4096;

#ifdef OXTAVEN_TEST_HOOKS
std::mutex extra_ca_mutex;
std::optional<std::filesystem::path> extra_ca;
#endif

// A write to a relay that hung up must fail, not end the program: SIGPIPE is held back on this
// thread for the probe, and one raised meanwhile is taken off again.
class QuietPipe {
 public:
  QuietPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~QuietPipe() {
    if (!was_pending_) {
      timespec zero{};
      while (::sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  QuietPipe(const QuietPipe&) = delete;
  QuietPipe& operator=(const QuietPipe&) = delete;

 private:
  sigset_t pipe_, previous_;
  bool was_pending_ = false;
};

struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  void operator()(BIO* b) const { BIO_free_all(b); }
};
using Ssl = std::unique_ptr<SSL, SslFree>;
using SslCtx = std::unique_ptr<SSL_CTX, SslFree>;
using Bio = std::unique_ptr<BIO, SslFree>;

SslCtx client_context() {
  SslCtx ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return nullptr;
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) return nullptr;
  // A peer that closes without close_notify has still ended its answer; the status is all we read.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
#ifdef OXTAVEN_TEST_HOOKS
  std::lock_guard lock(extra_ca_mutex);
  if (extra_ca && SSL_CTX_load_verify_locations(ctx.get(), extra_ca->c_str(), nullptr) != 1) return nullptr;
#endif
  return ctx;
}

bool is_ip_literal(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// A TLS client over `bio`, which the returned connection owns (also on failure). Nothing when
// the handshake or the verification fails.
Ssl handshake(SSL_CTX* ctx, BIO* bio, const std::string& server_name) {
  Ssl ssl(SSL_new(ctx));
  if (!ssl) {
    BIO_free_all(bio);
    return nullptr;
  }
  SSL_set_bio(ssl.get(), bio, bio);
  // Server names are for DNS names only; an address literal is checked against the IP entries.
  if (!is_ip_literal(server_name) && SSL_set_tlsext_host_name(ssl.get(), server_name.c_str()) != 1) return nullptr;
  if (SSL_set1_host(ssl.get(), server_name.c_str()) != 1) return nullptr;
  if (SSL_connect(ssl.get()) != 1) return nullptr;
  if (SSL_get_verify_result(ssl.get()) != X509_V_OK) return nullptr;
  return ssl;
}

bool set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

bool write_all(BIO* bio, std::string_view bytes) {
  while (!bytes.empty()) {
    int n = BIO_write(bio, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return BIO_flush(bio) == 1;
}

bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The relay's answer head, read one byte at a time so that nothing of the tunnel is consumed.
std::optional<std::string> read_tunnel_head(BIO* bio) {
  std::string head;
  for (;;) {
    if (head.size() >= 4 && head.ends_with("\r\n\r\n")) return head;
    if (head.size() > kMaxTunnelHead) return std::nullopt;
    char c;
    if (BIO_read(bio, &c, 1) != 1) return std::nullopt;
    head += c;
  }
}

bool parse_u16(std::string_view digits, std::uint16_t& out) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return false;
  }
  out = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

#ifdef OXTAVEN_TEST_HOOKS
void set_extra_trusted_ca(std::optional<std::filesystem::path> pem_file) {
  std::lock_guard lock(extra_ca_mutex);
  extra_ca = std::move(pem_file);
}
#endif

std::optional<std::uint16_t> http_status(std::string_view bytes) {
  std::string_view line = bytes.substr(0, bytes.find('\r'));
  if (!is_valid_utf8(line)) return std::nullopt;
  auto space = line.find(' ');
  if (space == std::string_view::npos || !line.substr(0, space).starts_with("HTTP/1.")) return std::nullopt;
  std::string_view rest = line.substr(space + 1);
  std::uint16_t code = 0;
  if (!parse_u16(rest.substr(0, rest.find(' ')), code)) return std::nullopt;
  return code;
}

std::optional<std::uint16_t> openai_status_through_relay(const RelayEndpoint& relay, const sockaddr* address,
                                                         socklen_t address_length, RelayProbeTimings timings) {
  QuietPipe quiet;
  process::OwnedFd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || !connect_within(fd.get(), address, address_length, timings.io) || !set_io_timeouts(fd.get(), timings.io))
    return std::nullopt;
  auto ctx = client_context();
  if (!ctx) return std::nullopt;

  // The tunnel runs over the socket itself, or over TLS with the relay.
  Ssl outer;
  Bio channel;
  if (relay.secure) {
    outer = handshake(ctx.get(), BIO_new_socket(fd.get(), BIO_NOCLOSE), relay.host);
    if (!outer) return std::nullopt;
    channel.reset(BIO_new(BIO_f_ssl()));
    if (!channel) return std::nullopt;
    BIO_set_ssl(channel.get(), outer.get(), BIO_NOCLOSE);
  } else {
    channel.reset(BIO_new_socket(fd.get(), BIO_NOCLOSE));
    if (!channel) return std::nullopt;
  }

  const std::string host(kOpenAiConfigHost);
  const std::string connect_request =
      "CONNECT " + host + ":443 HTTP/1.1\r\nHost: " + host + ":443\r\n\r\n";
  if (!write_all(channel.get(), connect_request)) return std::nullopt;
  auto head = read_tunnel_head(channel.get());
  if (!head || http_status(*head) != 200) return std::nullopt;

  Ssl inner = handshake(ctx.get(), channel.release(), host);
  if (!inner) return std::nullopt;
  const std::string request = "POST /v1/initialize HTTP/1.1\r\nHost: " + host +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  if (!write_all(inner.get(), request)) return std::nullopt;
  char answer[64];
  std::size_t held = 0;
  while (held < 12) {
    int n = SSL_read(inner.get(), answer + held, static_cast<int>(sizeof answer - held));
    if (n > 0) {
      held += static_cast<std::size_t>(n);
      continue;
    }
    if (SSL_get_error(inner.get(), n) == SSL_ERROR_ZERO_RETURN) break;
    return std::nullopt;
  }
  return http_status(std::string_view(answer, held));
}

bool probe_locale_relay(const RelayEndpoint& relay, RelayProbeTimings timings) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(relay.host.c_str(), std::to_string(relay.port).c_str(), &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  for (addrinfo* a = found; a; a = a->ai_next) {
    auto status = openai_status_through_relay(relay, a->ai_addr, a->ai_addrlen, timings);
    // Failed handshakes leave their reasons on this pool thread's queue; nothing reads them.
    ERR_clear_error();
    if (status == 200 || status == 401) return true;
  }
  return false;
}

}  // namespace oxtaven::commands
