#include "support/https_text_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace oxtaven::testing {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("https test server: ") + what);
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

struct HttpsTextServer::Impl {
  TempDir dir;
  TestCertificate certificate;
  std::filesystem::path ca_path;
  SSL_CTX* ctx = nullptr;
  int listener = -1;
  std::uint16_t port = 0;
  std::mutex mutex;
  std::map<std::string, Response> routes;
  std::thread thread;

  Impl() {
    ca_path = dir / "ca.pem";
    certificate.write_pem(ca_path);
    ctx = certificate.server_context();
    check(ctx != nullptr, "context");

    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(listener >= 0, "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listener, 16) == 0,
          "listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    thread = std::thread([this] { serve(); });
  }

  ~Impl() {
    ::shutdown(listener, SHUT_RDWR);
    thread.join();
    ::close(listener);
    SSL_CTX_free(ctx);
  }

  void serve() {
    // A client that hangs up early (curl refusing an oversized body) must not raise SIGPIPE in
    // the test program; blocked here, the write just fails.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    while (true) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;  // shut down
      answer(fd);
      ::close(fd);
    }
  }

  void answer(int fd) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      auto first_space = request.find(' ');
      auto second_space = request.find(' ', first_space + 1);
      std::string path = first_space == std::string::npos ? "" : request.substr(first_space + 1, second_space - first_space - 1);
      Response response{404, "not found\n", {}};
      {
        std::lock_guard lock(mutex);
        if (auto it = routes.find(path); it != routes.end()) response = it->second;
      }
      std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
      head += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
      for (const auto& [k, v] : response.headers) head += k + ": " + v + "\r\n";
      head += "\r\n";
      std::string all = head + response.body;
      std::size_t sent = 0;
      while (sent < all.size()) {
        int n = SSL_write(ssl, all.data() + sent, static_cast<int>(std::min<std::size_t>(all.size() - sent, 1 << 20)));
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
  }
};

HttpsTextServer::HttpsTextServer() : impl_(std::make_unique<Impl>()) {}
HttpsTextServer::~HttpsTextServer() = default;

void HttpsTextServer::route(std::string path, Response response) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)] = std::move(response);
}

std::uint16_t HttpsTextServer::port() const { return impl_->port; }

std::string HttpsTextServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

const std::filesystem::path& HttpsTextServer::ca_file() const { return impl_->ca_path; }

}  // namespace oxtaven::testing
