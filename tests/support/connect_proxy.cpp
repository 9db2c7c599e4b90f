#include "support/connect_proxy.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/loopback_socket.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace oxtaven::testing {

struct ConnectProxy::Impl {
  Script script;
  TestCertificate relay_cert;
  TestCertificate inner_cert;
  TempDir dir;
  std::filesystem::path ca = dir / "ca.pem";
  std::uint16_t port = 0;
  int listener = -1;
  mutable std::mutex mutex;
  std::string tunnel_request, inner_request;
  std::thread thread;

  explicit Impl(Script s) : script(std::move(s)), inner_cert(std::vector<std::string>{script.inner_name}) {
    relay_cert.write_pem(dir / "relay.pem");
    inner_cert.write_pem(dir / "inner.pem");
    std::ofstream out(ca);
    out << std::ifstream(dir / "relay.pem").rdbuf() << std::ifstream(dir / "inner.pem").rdbuf();
  }

  void serve(int fd) {
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL_CTX* relay_ctx = relay_cert.server_context();
    SSL_CTX* inner_ctx = inner_cert.server_context();
    SSL* outer = nullptr;
    BIO* channel = nullptr;
    if (script.secure) {
      outer = SSL_new(relay_ctx);
      SSL_set_fd(outer, fd);
      if (SSL_accept(outer) != 1) goto done;
      channel = BIO_new(BIO_f_ssl());
      BIO_set_ssl(channel, outer, BIO_NOCLOSE);
    } else {
      channel = BIO_new_socket(fd, BIO_NOCLOSE);
    }
    {
      std::string head;
      char c;
      while (!head.ends_with("\r\n\r\n") && BIO_read(channel, &c, 1) == 1) head += c;
      {
        std::lock_guard lock(mutex);
        tunnel_request = head;
      }
      if (script.tunnel_answer.empty()) {
        // Silence: wait until the client hangs up.
        while (BIO_read(channel, &c, 1) == 1) {
        }
        goto done;
      }
      BIO_write(channel, script.tunnel_answer.data(), static_cast<int>(script.tunnel_answer.size()));
      BIO_flush(channel);
      if (!script.tunnel_answer.starts_with("HTTP/1.0 200") && !script.tunnel_answer.starts_with("HTTP/1.1 200"))
        goto done;
      SSL* inner = SSL_new(inner_ctx);
      SSL_set_bio(inner, channel, channel);
      channel = nullptr;
      if (SSL_accept(inner) == 1) {
        std::string request;
        char buf[512];
        int n;
        while (!(request.find("\r\n\r\n") != std::string::npos && request.ends_with("{}")) &&
               (n = SSL_read(inner, buf, sizeof buf)) > 0)
          request.append(buf, static_cast<std::size_t>(n));
        {
          std::lock_guard lock(mutex);
          inner_request = request;
        }
        std::string_view answer = script.inner_answer;
        std::size_t piece = script.piece ? script.piece : answer.size();
        while (!answer.empty()) {
          std::size_t k = std::min(piece, answer.size());
          SSL_write(inner, answer.data(), static_cast<int>(k));
          answer.remove_prefix(k);
          if (!answer.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        SSL_shutdown(inner);
      }
      SSL_free(inner);
    }
  done:
    if (channel) BIO_free_all(channel);
    if (outer) SSL_free(outer);
    SSL_CTX_free(relay_ctx);
    SSL_CTX_free(inner_ctx);
    ::close(fd);
  }
};

ConnectProxy::ConnectProxy(Script script) : impl_(std::make_unique<Impl>(std::move(script))) {
  // A client that gives up early closes under our writes; as in our programs, that must fail the
  // write instead of ending the test process.
  std::signal(SIGPIPE, SIG_IGN);
  impl_->listener = listen_loopback(impl_->port);
  impl_->thread = std::thread([impl = impl_.get()] {
    for (;;) {
      int fd = ::accept4(impl->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      impl->serve(fd);
    }
  });
}

ConnectProxy::~ConnectProxy() {
  ::shutdown(impl_->listener, SHUT_RDWR);
  impl_->thread.join();
  ::close(impl_->listener);
}

std::uint16_t ConnectProxy::port() const { return impl_->port; }
const std::filesystem::path& ConnectProxy::ca_file() const { return impl_->ca; }
std::string ConnectProxy::tunnel_request() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tunnel_request;
}
std::string ConnectProxy::inner_request() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->inner_request;
}

}  // namespace oxtaven::testing
