// The helper server's connection handling: one thread, non-blocking sockets and epoll, so that
// no client can hold the server while others wait. Each connection gets one deadline for its
// request and one for its answer; the connection count and the bytes of unsent answers are
// capped. Past the connection cap the oldest silent connection gives way to the new one, once its
// client has had a short grace since its connect to send the request, and never one whose request
// has come: a flood of connections that say nothing cannot push out a client that is about to
// ask, nor one that has asked. Until a connection may give way, new ones wait in the listener's
// queue, where the system keeps what their clients send and their grace runs on.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <list>
#include <optional>
#include <thread>

#include "base/process.h"
#include "locale_proxy/helper_server.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMostConnections = 512;
constexpr std::size_t kFewestConnections = 8;
// Descriptors left to the rest of the process: files, children's pipes, the readiness probe,
// the network watcher.
constexpr std::size_t kReservedDescriptors = 64;
constexpr int kEventsPerWait = 64;
// Out of descriptors with nothing to give up: how long the listener rests.
constexpr auto kAcceptPause = std::chrono::milliseconds(10);

// The connection cap for a soft descriptor limit of `descriptors`, leaving room for what the rest
// of the process opens.
std::size_t connection_cap(std::size_t descriptors) {
  std::size_t room = descriptors > kReservedDescriptors ? descriptors - kReservedDescriptors : 0;
  return std::clamp(room, kFewestConnections, kMostConnections);
}

struct Connection {
  process::OwnedFd fd;
  Clock::time_point connected;  // when its client's connect completed
  Clock::time_point deadline;
  std::string answer;  // empty while the request is awaited
  std::size_t sent = 0;
  bool writing = false;
  bool registered = false;  // with epoll
  bool armed = false;       // its one-shot registration has not fired yet
  bool closed = false;
  std::list<Connection>::iterator self;
};

class Server {
 public:
  Server(int listener, std::filesystem::path folder, ServerTimings timings, ServerLimits limits)
      : listener_(listener),
        folder_(std::move(folder)),
        timings_(timings),
        limits_(limits),
        cap_(limits.connections ? limits.connections : cap_for_descriptor_limit()),
        grace_(std::min(timings.grace, timings.read)) {}

  void run() {
    while (!(epoll_ = process::OwnedFd(::epoll_create1(EPOLL_CLOEXEC)))) std::this_thread::sleep_for(kAcceptPause);
    listener_flags_ = ::fcntl(listener_, F_GETFL);
    if (!watch_listener(EPOLL_CTL_ADD, EPOLLIN)) return;
    std::array<epoll_event, kEventsPerWait> events;
    for (;;) {
      // With nothing in hand the server waits in accept itself, which saves a wake-up and a call
      // per connection; otherwise the listener is polled beside the connections. A blocking
      // accept takes one connection: a second one would wait while the first is in hand.
      if (waiting_.empty() && writing_.empty() && !paused_ && block_listener(true)) {
        if (!accept_ready(1)) return;
        closed_.clear();
        continue;
      }
      if (!block_listener(false)) {
        if (errno == EBADF) return;
        std::this_thread::sleep_for(kAcceptPause);
        continue;
      }
      int n = ::epoll_wait(epoll_.get(), events.data(), kEventsPerWait, wait_ms(Clock::now()));
      if (n < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(kAcceptPause);
        continue;
      }
      bool listener_ready = false;
      for (int i = 0; i < n; ++i) {
        auto* c = static_cast<Connection*>(events[i].data.ptr);
        if (!c) {
          // Reported even while the listener is not watched: it no longer listens.
          if (events[i].events & EPOLLHUP) return;
          listener_ready = true;
        } else if (!c->closed) {
          c->armed = false;
          c->writing ? on_writable(*c) : on_readable(*c);
        }
      }
      // Expired connections first: the places they free go to the queue's next ones.
      auto now = Clock::now();
      expire(now);
      if (paused_ && (now >= resume_at_ || (paused_for_room_ && held() < cap_)))
        listener_ready = watch_listener(EPOLL_CTL_MOD, EPOLLIN);
      if (listener_ready && !accept_ready(std::max<std::size_t>(cap_ / 2, 1))) return;
      closed_.clear();
    }
  }

 private:
  // Puts the listener in blocking mode or takes it out; true once it is in the mode asked for.
  bool block_listener(bool block) {
    if (listener_flags_ < 0) return !block;  // its flags are unknown: stay with polling
    int flags = block ? listener_flags_ & ~O_NONBLOCK : listener_flags_ | O_NONBLOCK;
    if (flags == listener_flags_ && listener_mode_known_) return true;
    if (::fcntl(listener_, F_SETFL, flags) != 0) return false;
    listener_flags_ = flags;
    listener_mode_known_ = true;
    return true;
  }

  bool watch_listener(int op, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = nullptr;
    paused_ = false;
    paused_for_room_ = false;
    return ::epoll_ctl(epoll_.get(), op, listener_, &ev) == 0;
  }

  // Stops watching the listener until `until`, or until a connection ends when `for_room`.
  void pause_listener(Clock::time_point until, bool for_room) {
    if (!watch_listener(EPOLL_CTL_MOD, 0)) return;
    paused_ = true;
    paused_for_room_ = for_room;
    resume_at_ = until;
  }

  std::size_t held() const { return waiting_.size() + writing_.size(); }

  // Takes what the listener's queue holds, up to `most`, so that a flood of connections never
  // leaves it full (the kernel then drops connects, and a dropped one is retried only a second
  // later). Polled rounds end at half the connection cap, so that the requests that came meanwhile
  // are read between rounds. The listener is level-triggered, so the next wait returns at once
  // while more are queued. At the cap with no connection free to give way, the rest stay queued
  // until one is. False once the listener is gone (shut down or closed).
  bool accept_ready(std::size_t most) {
    for (std::size_t taken = 0; taken < most;) {
      if (held() >= cap_ && !give_way()) {
        // Back once the oldest silent connection's grace is over, or sooner if a connection ends.
        pause_listener(waiting_.empty() ? Clock::time_point::max() : waiting_.front().connected + grace_, true);
        return true;
      }
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        take(fd);
        ++taken;
        continue;
      }
      switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
          return true;
        case EBADF:
        case EINVAL:
        case ENOTSOCK:
          return false;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
          continue;
        case EMFILE:
        case ENFILE:
          if (give_way()) continue;
          [[fallthrough]];
        default:
          // Nothing to give up, or short of memory: retrying at once would only spin.
          pause_listener(Clock::now() + kAcceptPause, false);
          return true;
      }
    }
    return true;
  }

  void take(int fd) {
    Connection& c = waiting_.emplace_back();
    c.self = std::prev(waiting_.end());
    c.fd.reset(fd);
    const auto now = Clock::now();
    c.connected = now - connected_for(fd);
    c.deadline = now + timings_.read;
    // The request is often there already; otherwise wait for it.
    if (!read_request(c)) arm(c, EPOLLIN);
  }

  void on_readable(Connection& c) {
    if (!read_request(c)) arm(c, EPOLLIN);
  }

  // Registrations are one-shot: once one has fired, closing the socket needs no removal even
  // while a child being spawned briefly shares it, as nothing more can be reported for it.
  void arm(Connection& c, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events | EPOLLONESHOT;
    ev.data.ptr = &c;
    if (::epoll_ctl(epoll_.get(), c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd.get(), &ev) != 0) return close(c);
    c.registered = true;
    c.armed = true;
  }

  // Only the one read counts: its bytes are the whole request. False while nothing has come.
  bool read_request(Connection& c) {
    char buf[kMaxRequestBytes] = {};
    ssize_t n;
    do {
      n = ::recv(c.fd.get(), buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n < 0) {
      close(c);
      return true;
    }
    send_answer(c, answer_request(std::string_view(buf, static_cast<std::size_t>(n)), folder_, uid_, &files_));
    return true;
  }

  void send_answer(Connection& c, std::string answer) {
    c.answer = std::move(answer);
    if (flush(c)) return close(c);
    arm(c, EPOLLOUT);
    if (c.closed) return;
    c.writing = true;
    c.deadline = Clock::now() + timings_.write;
    writing_.splice(writing_.end(), waiting_, c.self);
    pending_ += c.answer.size() - c.sent;
    while (pending_ > limits_.pending_bytes && &writing_.front() != &c) close(writing_.front());
  }

  void on_writable(Connection& c) {
    std::size_t before = c.sent;
    bool done = flush(c);
    pending_ -= c.sent - before;
    if (done) return close(c);
    arm(c, EPOLLOUT);
  }

  // Sends what the peer takes now. True when nothing more will be sent: all of it went out, or
  // the peer failed (write errors are not reported).
  static bool flush(Connection& c) {
    while (c.sent < c.answer.size()) {
      ssize_t n = ::send(c.fd.get(), c.answer.data() + c.sent, c.answer.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
      }
    }
    return true;
  }

  void close(Connection& c) {
    if (c.writing) pending_ -= c.answer.size() - c.sent;
    // Removed by hand while armed: a child being spawned may briefly share the socket, which
    // would keep it registered past close().
    if (c.armed) (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
    c.fd.reset();
    std::string().swap(c.answer);
    c.closed = true;
    // Kept until this round's events are handled: one of them may still point here.
    closed_.splice(closed_.end(), c.writing ? writing_ : waiting_, c.self);
  }

  // How long ago the client's connect completed: the system's time since the last
  // acknowledgement it got, which for a connection that has sent nothing is the handshake's. A
  // connection that waited in the listener's queue has had that wait to send its request, so a
  // long queue is worked off at full speed rather than left to overflow.
  static Clock::duration connected_for(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return {};
    return std::chrono::milliseconds(info.tcpi_last_ack_recv);
  }

  // Frees one place for a new connection: closes the oldest connection still waiting for its
  // request once its client's grace is over. Each one looked at is read first: a request that
  // came since the last wait is answered rather than dropped, and the place is free only if its
  // answer went out whole. Unfinished answers never give way to a connection that has asked for
  // nothing yet; they end by their own deadline. False when no place could be freed.
  bool give_way() {
    const auto now = Clock::now();
    const std::size_t before = held();
    while (!waiting_.empty() && held() == before) {
      Connection& c = waiting_.front();
      if (read_request(c)) continue;
      if (now < c.connected + grace_) break;
      close(c);
    }
    return held() < before;
  }

  // Each list is in deadline order: its time-out is the same for every member.
  void expire(Clock::time_point now) {
    while (!waiting_.empty() && waiting_.front().deadline <= now) close(waiting_.front());
    while (!writing_.empty() && writing_.front().deadline <= now) close(writing_.front());
  }

  int wait_ms(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
    if (!waiting_.empty()) consider(waiting_.front().deadline);
    if (!writing_.empty()) consider(writing_.front().deadline);
    if (paused_) consider(resume_at_);
    if (!next) return -1;
    if (*next <= now) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::min<long long>(ms, 60000));
  }

  static std::size_t cap_for_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kFewestConnections;
    return connection_cap(limit.rlim_cur == RLIM_INFINITY ? kMostConnections + kReservedDescriptors
                                                           : static_cast<std::size_t>(limit.rlim_cur));
  }

  int listener_;
  std::filesystem::path folder_;
  ServerTimings timings_;
  ServerLimits limits_;
  std::size_t cap_;
  Clock::duration grace_;
  std::uint32_t uid_ = static_cast<std::uint32_t>(::getuid());
  ServedFiles files_{kMaxServedFileBytes};
  process::OwnedFd epoll_;
  std::list<Connection> waiting_;
  std::list<Connection> writing_;
  std::list<Connection> closed_;
  std::size_t pending_ = 0;  // answer bytes not yet sent
  bool paused_ = false;
  bool paused_for_room_ = false;  // also resumed as soon as a connection ends
  int listener_flags_ = -1;
  bool listener_mode_known_ = false;
  Clock::time_point resume_at_;
};

}  // namespace

void serve(int listener, const std::filesystem::path& folder, ServerTimings timings, ServerLimits limits) {
  Server(listener, folder, timings, limits).run();
}

}  // namespace oxtaven::macos_proxy_runtime
