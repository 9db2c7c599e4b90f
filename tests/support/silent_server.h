#pragma once
// A server on 127.0.0.1 that accepts every connection, reads what comes and never answers: a
// client's request hangs on it until the client gives up or is stopped. Given an answer, it gives
// that to every request whose body does not hold `hold_when` and still never answers the others
// (a model turn that asks for a command, then never takes the command's result, say). Given a
// responder, it asks it for each whole request's body: the whole HTTP reply, or nothing to hold
// that connection unanswered.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace oxtaven::testing {

// A whole HTTP/1.1 reply with a length.
inline std::string http_reply(std::string_view status, std::string_view content_type, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\ncontent-type: " + std::string(content_type) +
         "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

class SilentServer {
 public:
  using Responder = std::function<std::optional<std::string>(std::string_view body)>;

  SilentServer() : SilentServer(Responder()) {}
  SilentServer(std::string answer, std::string hold_when)
      : SilentServer([answer = std::move(answer), hold_when = std::move(hold_when)](std::string_view body)
                         -> std::optional<std::string> {
          if (answer.empty() || body.find(hold_when) != std::string_view::npos) return std::nullopt;
          return http_reply("200 OK", "text/event-stream", answer);
        }) {}
  explicit SilentServer(Responder responder) : responder_(std::move(responder)) {
    listener_ = listen_loopback(port_);
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { serve(); });
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  ~SilentServer() {
    if (thread_.joinable()) {
      (void)!::write(wake_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]})
      if (fd >= 0) ::close(fd);
  }

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }

 private:
  // Answers the request gathered in `pending` once it is whole (headers and a Content-Length
  // body), unless the responder holds it; a held connection is never answered again.
  void maybe_answer(int fd, std::string& pending) {
    const auto head_end = pending.find("\r\n\r\n");
    if (!responder_ || head_end == std::string::npos) return;
    std::size_t length = 0;
    std::string head = pending.substr(0, head_end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto at = head.find("content-length:"); at != std::string::npos)
      length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
    if (pending.size() < head_end + 4 + length) return;
    auto reply = responder_(std::string_view(pending).substr(head_end + 4, length));
    if (!reply) {
      pending = "held";
      return;
    }
    pending.erase(0, head_end + 4 + length);
    (void)!::write(fd, reply->data(), reply->size());
  }

  void serve() {
    std::map<int, std::string> held;
    char buf[4096];
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& [fd, pending] : held) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) break;
      if (fds[1].revents & POLLIN) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          held[fd];
          ++accepted_;
        }
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        // A connection the client closed is let go.
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          ::close(fds[i].fd);
          held.erase(fds[i].fd);
          continue;
        }
        std::string& pending = held[fds[i].fd];
        if (pending == "held" || pending.size() > (64u << 20)) continue;
        pending.append(buf, static_cast<std::size_t>(n));
        maybe_answer(fds[i].fd, pending);
      }
    }
    for (const auto& [fd, pending] : held) ::close(fd);
  }

  Responder responder_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace oxtaven::testing
