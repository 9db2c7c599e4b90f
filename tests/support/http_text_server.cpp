#include "support/http_text_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "support/loopback_socket.h"

namespace oxtaven::testing {

struct HttpTextServer::Impl {
  int listener = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::map<std::string, Response> routes;
  std::map<std::string, std::deque<Response>> queued;
  std::string requests;
  std::vector<std::string> heads;
  std::vector<std::string> bodies;
  std::thread thread;

  void serve_one(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // A request body (a POST) is read whole before answering: closing a socket with unread data
    // resets the connection, and the client may then lose the answer.
    auto head_end = request.find("\r\n\r\n");
    if (head_end == std::string::npos) return;
    std::size_t body_size = 0;
    for (std::string_view name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
      if (auto at = request.find(name); at != std::string::npos && at < head_end) {
        body_size = std::strtoul(request.c_str() + at + name.size(), nullptr, 10);
      }
    }
    while (request.size() < head_end + 4 + body_size && request.size() < (64u << 20)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    auto first_space = request.find(' ');
    auto second_space = request.find(' ', first_space + 1);
    std::string target = request.substr(first_space + 1, second_space - first_space - 1);
    Response response{404, "", {}, false, {}};
    {
      std::lock_guard lock(mutex);
      requests += target + "\n";
      heads.push_back(request.substr(0, head_end));
      bodies.push_back(request.substr(head_end + 4));
      if (auto q = queued.find(target); q != queued.end() && !q->second.empty()) {
        response = std::move(q->second.front());
        q->second.pop_front();
      } else if (auto it = routes.find(target); it != routes.end()) {
        response = it->second;
      }
    }
    if (response.delay.count() > 0) std::this_thread::sleep_for(response.delay);
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nConnection: close\r\n";
    if (!response.content_type.empty()) head += "Content-Type: " + response.content_type + "\r\n";
    if (!response.unsized) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "\r\n";
    std::string all = head + response.body;
    std::string_view rest = all;
    while (!rest.empty()) {
      ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void run() {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      serve_one(fd);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  }
};

HttpTextServer::HttpTextServer() : impl_(std::make_unique<Impl>()) {
  impl_->listener = listen_loopback(impl_->port);
  impl_->thread = std::thread([this] { impl_->run(); });
}

HttpTextServer::~HttpTextServer() {
  pause();
  ::close(impl_->listener);
}

void HttpTextServer::pause() {
  if (!impl_->thread.joinable()) return;
  impl_->stop = true;
  impl_->thread.join();
}

void HttpTextServer::resume() {
  if (impl_->thread.joinable()) return;
  impl_->stop = false;
  impl_->thread = std::thread([this] { impl_->run(); });
}

void HttpTextServer::route(std::string target, Response response) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(target)] = std::move(response);
}

void HttpTextServer::queue(std::string target, Response response) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued[std::move(target)].push_back(std::move(response));
}

std::vector<std::string> HttpTextServer::request_heads() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->heads;
}

std::vector<std::string> HttpTextServer::take_request_bodies() {
  std::lock_guard lock(impl_->mutex);
  return std::exchange(impl_->bodies, {});
}

std::uint16_t HttpTextServer::port() const { return impl_->port; }

std::string HttpTextServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(target);
}

std::string HttpTextServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace oxtaven::testing
