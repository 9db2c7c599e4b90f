#include "support/fixture_mirror.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace oxtaven::testing {
namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Status";
  }
}

struct ParsedRequest {
  std::string path;
  std::optional<std::string> range;
};

ParsedRequest parse_request(const std::string& text) {
  ParsedRequest out;
  auto first = text.find(' ');
  auto second = text.find(' ', first == std::string::npos ? 0 : first + 1);
  if (first != std::string::npos && second != std::string::npos) out.path = text.substr(first + 1, second - first - 1);
  std::size_t pos = text.find("\r\n");
  while (pos != std::string::npos && pos + 2 < text.size()) {
    std::size_t end = text.find("\r\n", pos + 2);
    if (end == std::string::npos) break;
    std::string line = text.substr(pos + 2, end - pos - 2);
    if (line.size() > 6 && ::strncasecmp(line.c_str(), "range:", 6) == 0) {
      auto value = line.substr(6);
      value.erase(0, value.find_first_not_of(' '));
      out.range = value;
    }
    pos = end;
  }
  return out;
}

// "bytes=N-" (all curl sends to resume); nothing for any other form.
std::optional<std::uint64_t> range_start(const std::string& range) {
  if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return std::nullopt;
  std::string digits = range.substr(6, range.size() - 7);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(digits);
}

}  // namespace

struct FixtureMirror::Impl {
  using Body = std::variant<std::shared_ptr<const std::string>, std::filesystem::path>;
  struct Route {
    Body body;
    MirrorFault fault;
    std::uint64_t rate = 0;
  };

  TempDir dir;
  std::filesystem::path ca_path;
  SSL_CTX* ctx = nullptr;
  int listener = -1;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  bool stopping = false;
  std::map<std::string, Route> routes;
  std::vector<MirrorRequest> log;
  std::vector<int> open_fds;
  std::vector<std::thread> workers;
  std::atomic<std::uint64_t> bytes_sent{0};
  std::thread acceptor;

  Impl() {
    TestCertificate certificate;
    ca_path = dir / "mirror-ca.pem";
    certificate.write_pem(ca_path);
    ctx = certificate.server_context();

    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 64) != 0)
      throw std::runtime_error("fixture mirror: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    acceptor = std::thread([this] { accept_loop(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    released_cv.notify_all();
    ::shutdown(listener, SHUT_RDWR);
    acceptor.join();
    for (auto& t : workers) t.join();
    ::close(listener);
    SSL_CTX_free(ctx);
  }

  void accept_loop() {
    // A client that hangs up mid-body must not raise SIGPIPE in the test program: with the signal
    // blocked on the serving threads (they inherit this mask) the write just fails.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    for (;;) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex);
      if (stopping) {
        ::close(fd);
        return;
      }
      open_fds.push_back(fd);
      workers.emplace_back([this, fd] {
        answer(fd);
        std::lock_guard inner(mutex);
        open_fds.erase(std::find(open_fds.begin(), open_fds.end(), fd));
        ::close(fd);
      });
    }
  }

  // Takes the route's fault for this request, counting down a limited one.
  MirrorFault take_fault(Route& route) {
    MirrorFault fault = route.fault;
    if (route.fault.times > 0 && --route.fault.times == 0) route.fault = {};
    return fault;
  }

  bool write_all(SSL* ssl, const char* data, std::size_t size, bool body) {
    while (size > 0) {
      int n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 18)));
      if (n <= 0) return false;
      if (body) bytes_sent += static_cast<std::uint64_t>(n);
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void wait_for_release() {
    std::unique_lock lock(mutex);
    released_cv.wait(lock, [this] { return released || stopping; });
  }

  // Sends body bytes [from, to) of `body`, honouring the rate limit.
  bool send_body(SSL* ssl, const Body& body, std::uint64_t from, std::uint64_t to, std::uint64_t rate) {
    const std::uint64_t chunk = rate ? std::max<std::uint64_t>(rate / 20, 1) : (1 << 18);
    int fd = -1;
    if (auto* file = std::get_if<std::filesystem::path>(&body)) fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    std::string buf;
    bool ok = true;
    while (ok && from < to) {
      std::size_t n = static_cast<std::size_t>(std::min(chunk, to - from));
      if (auto* text = std::get_if<std::shared_ptr<const std::string>>(&body)) {
        ok = write_all(ssl, (*text)->data() + from, n, true);
      } else {
        buf.resize(n);
        ssize_t got = ::pread(fd, buf.data(), n, static_cast<off_t>(from));
        ok = got == static_cast<ssize_t>(n) && write_all(ssl, buf.data(), n, true);
      }
      from += n;
      if (rate) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd >= 0) ::close(fd);
    return ok;
  }

  static bool has_body(const Body& body) {
    auto* text = std::get_if<std::shared_ptr<const std::string>>(&body);
    return !text || *text;
  }

  static std::uint64_t body_size(const Body& body) {
    if (auto* text = std::get_if<std::shared_ptr<const std::string>>(&body)) return (*text)->size();
    std::error_code ec;
    auto size = std::filesystem::file_size(std::get<std::filesystem::path>(body), ec);
    return ec ? 0 : size;
  }

  // A 200 answer in chunked coding: the body of `body`, or `filler` bytes made up on the way.
  void send_chunked(SSL* ssl, const Body& body, std::uint64_t filler) {
    const std::string h = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (!write_all(ssl, h.data(), h.size(), false)) return;
    const std::string pad(1 << 16, 'a');
    const std::uint64_t total = filler > 0 ? filler : body_size(body);
    std::string piece;
    for (std::uint64_t from = 0; from < total;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pad.size(), total - from));
      if (filler > 0) {
        piece.assign(pad, 0, n);
      } else if (auto* text = std::get_if<std::shared_ptr<const std::string>>(&body)) {
        piece.assign(**text, static_cast<std::size_t>(from), n);
      } else {
        piece.resize(n);
        int fd = ::open(std::get<std::filesystem::path>(body).c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t got = fd >= 0 ? ::pread(fd, piece.data(), n, static_cast<off_t>(from)) : -1;
        if (fd >= 0) ::close(fd);
        if (got != static_cast<ssize_t>(n)) return;
      }
      char size_line[32];
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
      if (!write_all(ssl, size_line, std::strlen(size_line), false) || !write_all(ssl, piece.data(), n, true) ||
          !write_all(ssl, "\r\n", 2, false))
        return;
      from += n;
    }
    if (write_all(ssl, "0\r\n\r\n", 5, false)) SSL_shutdown(ssl);
  }

  void answer(int fd) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) respond(ssl, fd);
    SSL_free(ssl);
    ERR_clear_error();
  }

  void respond(SSL* ssl, int fd) {
    std::string text;
    char buf[4096];
    while (text.find("\r\n\r\n") == std::string::npos && text.size() < 65536) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ParsedRequest request = parse_request(text);

    std::optional<Route> route;
    MirrorFault fault;
    {
      std::lock_guard lock(mutex);
      log.push_back({request.path, request.range});
      if (auto it = routes.find(request.path); it != routes.end()) {
        fault = take_fault(it->second);
        route = it->second;
      }
    }

    auto head = [&](int status, std::uint64_t length, const std::string& extra) {
      std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n" +
                      "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n" + extra + "\r\n";
      return write_all(ssl, h.data(), h.size(), false);
    };
    auto simple = [&](int status, const std::string& extra = "") {
      std::string body = std::string(reason(status)) + "\n";
      if (head(status, body.size(), extra)) write_all(ssl, body.data(), body.size(), false);
      SSL_shutdown(ssl);
    };

    if (fault.kind == MirrorFault::Kind::Oversize) {
      head(200, fault.at, "");
      return;
    }
    if (fault.kind == MirrorFault::Kind::Chunked && (fault.at > 0 || (route && has_body(route->body))))
      return send_chunked(ssl, fault.at > 0 ? Body{} : route->body, fault.at);
    if (!route || !has_body(route->body) || fault.kind == MirrorFault::Kind::NotFound) return simple(404);
    // A 416 names the full size, as servers do; curl takes a bare 416 on a resume for "already complete".
    if (fault.kind == MirrorFault::Kind::Bare416 && request.range) {
      std::string h = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      write_all(ssl, h.data(), h.size(), false);
      SSL_shutdown(ssl);
      return;
    }
    if (fault.kind == MirrorFault::Kind::IgnoreRange) request.range.reset();
    if (fault.kind == MirrorFault::Kind::RefuseRange && request.range)
      return simple(fault.status, fault.status == 416 ? "Content-Range: bytes */" +
                                                            std::to_string(body_size(route->body)) + "\r\n"
                                                      : "");

    const std::uint64_t total = body_size(route->body);
    std::uint64_t start = 0;
    if (request.range) {
      auto from = range_start(*request.range);
      if (!from) return simple(400);
      if (*from >= total) {
        head(416, 0, "Content-Range: bytes */" + std::to_string(total) + "\r\n");
        SSL_shutdown(ssl);
        return;
      }
      start = *from;
      if (!head(206, total - start,
                "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(total - 1) + "/" +
                    std::to_string(total) + "\r\n"))
        return;
    } else if (!head(200, total, "")) {
      return;
    }

    std::uint64_t cut = total;
    if (fault.kind == MirrorFault::Kind::Stall || fault.kind == MirrorFault::Kind::Drop)
      cut = std::clamp(fault.at, start, total);
    if (!send_body(ssl, route->body, start, cut, route->rate)) return;
    if (fault.kind == MirrorFault::Kind::Drop) {
      ::shutdown(fd, SHUT_RDWR);  // no TLS goodbye: the client sees a cut connection
      return;
    }
    if (fault.kind == MirrorFault::Kind::Stall) {
      wait_for_release();
      if (!send_body(ssl, route->body, cut, total, route->rate)) return;
    }
    SSL_shutdown(ssl);
  }
};

FixtureMirror::FixtureMirror() : impl_(std::make_unique<Impl>()) {}
FixtureMirror::~FixtureMirror() = default;

std::string FixtureMirror::base_url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }
std::string FixtureMirror::url(std::string_view path) const { return base_url() + std::string(path); }
const std::filesystem::path& FixtureMirror::ca_file() const { return impl_->ca_path; }

void FixtureMirror::serve(std::string path, std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)].body = std::make_shared<const std::string>(std::move(body));
}

void FixtureMirror::serve_file(std::string path, std::filesystem::path file) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)].body = std::move(file);
}

void FixtureMirror::set_fault(std::string path, MirrorFault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)].fault = fault;
}

void FixtureMirror::set_rate(std::string path, std::uint64_t bytes_per_second) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)].rate = bytes_per_second;
}

void FixtureMirror::release_stalls() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->released_cv.notify_all();
}

std::vector<MirrorRequest> FixtureMirror::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::size_t FixtureMirror::request_count(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(
      std::count_if(impl_->log.begin(), impl_->log.end(), [&](const MirrorRequest& r) { return r.path == path; }));
}

std::uint64_t FixtureMirror::body_bytes_sent() const { return impl_->bytes_sent; }

}  // namespace oxtaven::testing
