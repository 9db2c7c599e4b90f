// The worker's side of the control channel.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "base/os_error.h"
#include "base/process.h"
#include "base/timings.h"
#include "weixin/settings_file.h"
#include "weixin/worker/control_channel.h"
#include "weixin/worker/stop_signals.h"

namespace oxtaven::connect::worker {

ControlTimings ControlTimings::current() {
  ControlTimings t;
  apply_timing_override("control_io", t.io);
  apply_timing_override("control_idle_poll", t.idle_poll);
  apply_timing_override("control_grace", t.grace);
  apply_timing_override("stop_deadline", t.stop_deadline);
  apply_timing_override("stop_step", t.stop_step);
  return t;
}

namespace {

// Connections served at once: half the descriptors the process may open, within these bounds. A
// client that never finishes its request holds its place only until its deadline, and past its
// grace it gives its place to a newcomer. A newcomer whose request has arrived with it is
// answered at once and needs no place.
constexpr std::size_t kMinConnections = 16;
constexpr std::size_t kMaxConnections = 1024;
// Connections taken from the queue in one round at most, so those already held are still read.
constexpr std::size_t kAcceptBurst = 4096;
// After a failed accept (no descriptor left, no memory) the listener rests this long.
constexpr std::chrono::milliseconds kAcceptBackoff{100};

std::size_t connection_cap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxConnections;
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 2), kMinConnections, kMaxConnections);
}

}  // namespace

std::filesystem::path worker_dir() { return app_data_dir() / "weixin-worker"; }

ChainResult<FileLock> lock(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ChainError(os_error_text(ec)));
  auto held = FileLock::try_acquire(folder / "worker.lock");
  if (!held) return std::unexpected(ChainError(held.error()));
  if (!*held)
    return std::unexpected(ChainError(os_error_text(EWOULDBLOCK)).context("微信连接已在运行或正在启动"));
  return std::move(**held);
}

ChainResult<Listener> open_listener() {
  process::OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(ChainError(os_error_text(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The longest queue the system allows (the kernel cuts the request down to its own limit), so
  // a crowd of connections overflows it as late as possible.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), std::numeric_limits<int>::max()) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return std::unexpected(ChainError(os_error_text(errno)));
  return Listener{fd.release(), ntohs(addr.sin_port)};
}

namespace {

using Clock = std::chrono::steady_clock;

// A stop, from the channel or from a signal: the flag first, then the status.
void apply_stop(StatusHolder& holder, StopFlag& stop) {
  request_stop(stop);
  (void)holder.with([](WeixinConnectStatus& s) {
    s.state = "stopping";
    s.canStart = false;
  });
}

// The reply to one request line, or nothing when the connection is to be closed without one.
std::optional<std::string> answer(std::string_view line, const std::string& secret, const std::string& key_digest,
                                  StatusHolder& holder, StopFlag& stop) {
  auto request = strict_json::read<Request>(line);
  if (!request || !secrets_equal(request->secret, secret)) return std::nullopt;
  if (request->action == "stop") {
    apply_stop(holder, stop);
  } else if (request->action != "status") {
    return std::nullopt;
  }
  auto copy = holder.with([](WeixinConnectStatus& s) { return s; });
  // A broken holder still answers, with the stopping status the window expects after a stop.
  WeixinConnectStatus shown = copy ? *copy : WeixinConnectStatus::defaults();
  if (!copy) {
    shown.state = stop_requested(stop) ? "stopping" : "error";
    shown.canStart = false;
  }
  Response response{std::move(shown), !request->account_key.empty() && secrets_equal(request->account_key, key_digest)};
  return response_to_json(response) + "\n";
}

// One accepted connection: its request line as it arrives, then its reply as it leaves, both
// within one deadline set at accept.
struct Connection {
  process::OwnedFd fd;
  Clock::time_point accepted;
  Clock::time_point deadline;
  std::string in;
  std::optional<std::string> reply;
  std::size_t sent = 0;
  bool done = false;
};

class Server {
 public:
  Server(int listener, std::string secret, std::string key_digest, StatusHolder& holder, StopFlag& stop,
         const ControlTimings& timings, int stop_signals)
      : listener_(listener), secret_(std::move(secret)), key_digest_(std::move(key_digest)), holder_(holder),
        stop_(stop), timings_(timings), stop_signals_(stop_signals), cap_(connection_cap()) {}

  // One round: wait for the listener, a connection or a stop signal (at most one idle poll),
  // then move each ready one forward.
  void round() {
    const auto now = Clock::now();
    std::erase_if(connections_, [&](const Connection& c) { return c.done || c.deadline <= now; });
    const bool accepting = now >= accept_resume_;
    std::vector<pollfd> fds;
    fds.reserve(connections_.size() + 2);
    fds.push_back({stop_signals_, POLLIN, 0});  // a negative descriptor is skipped
    fds.push_back({listener_.get(), static_cast<short>(accepting ? POLLIN : 0), 0});
    auto wait = accepting ? timings_.idle_poll : std::min(timings_.idle_poll, until(accept_resume_, now));
    for (const auto& c : connections_) {
      fds.push_back({c.fd.get(), static_cast<short>(c.reply ? POLLOUT : POLLIN), 0});
      wait = std::min(wait, until(c.deadline, now));
    }
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (ready < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(timings_.idle_poll);
      return;
    }
    if (fds[0].revents != 0 && take_stop_signals(stop_signals_)) apply_stop(holder_, stop_);
    for (std::size_t i = 0; i < connections_.size(); ++i)
      if (fds[i + 2].revents != 0) advance(connections_[i]);
    if (fds[1].revents != 0) accept_pending();
  }

 private:
  static std::chrono::milliseconds until(Clock::time_point t, Clock::time_point now) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(t - now);
    return std::max(left, std::chrono::milliseconds(0));
  }

  // Takes connections until the queue is empty. Each one is read at once: the window writes its
  // request as soon as it has checked the connection, so it often comes with it and is answered
  // without taking a place. One that has not sent it yet gets a place, if need be the place of
  // the oldest one still silent past its grace; when every place is younger than that, the
  // newcomer is turned away rather than cutting short one that has not had its chance.
  void accept_pending() {
    for (std::size_t taken = 0; taken < kAcceptBurst; ++taken) {
      process::OwnedFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Anything but an empty queue (descriptors or memory running out) passes with time.
        if (errno != EAGAIN && errno != EWOULDBLOCK) accept_resume_ = Clock::now() + kAcceptBackoff;
        return;
      }
      const auto now = Clock::now();
      Connection conn{std::move(fd), now, now + timings_.io};
      advance(conn);
      if (conn.done) continue;
      if (connections_.size() >= cap_) {
        const Connection& oldest = connections_.front();
        if (!oldest.done && now - oldest.accepted < timings_.grace) continue;
        connections_.pop_front();
      }
      connections_.push_back(std::move(conn));
    }
  }

  void advance(Connection& c) {
    if (!c.reply) read_request(c);
    if (c.reply && !c.done) write_reply(c);
  }

  void read_request(Connection& c) {
    char buf[2048];
    ssize_t n = ::recv(c.fd.get(), buf, std::min(sizeof buf, kRequestLineLimit - c.in.size()), 0);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.done = true;
      return;
    }
    std::size_t seen = c.in.size();
    c.in.append(buf, static_cast<std::size_t>(n));
    auto nl = c.in.find('\n', seen);
    // The line ends at its line feed, at the end of the stream or at the size limit (where it
    // cannot parse).
    if (nl != std::string::npos) c.in.resize(nl + 1);
    else if (n != 0 && c.in.size() < kRequestLineLimit) return;
    c.reply = answer(c.in, secret_, key_digest_, holder_, stop_);
    if (!c.reply) c.done = true;
  }

  void write_reply(Connection& c) {
    std::string_view rest = std::string_view(*c.reply).substr(c.sent);
    ssize_t n = ::send(c.fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.done = true;
      return;
    }
    c.sent += static_cast<std::size_t>(n);
    if (c.sent == c.reply->size()) c.done = true;
  }

  process::OwnedFd listener_;
  const std::string secret_;
  const std::string key_digest_;
  StatusHolder& holder_;
  StopFlag& stop_;
  const ControlTimings timings_;
  const int stop_signals_;
  const std::size_t cap_;
  std::deque<Connection> connections_;  // in the order they were accepted
  Clock::time_point accept_resume_{};
};

}  // namespace

void serve(Listener listener, std::string secret, std::string key_digest, StatusHolder& holder, StopFlag& stop,
           std::atomic<bool>& shutdown, ControlTimings timings, int stop_signals) {
  Server server(listener.fd, std::move(secret), std::move(key_digest), holder, stop, timings, stop_signals);
  while (!shutdown.load()) server.round();
}

}  // namespace oxtaven::connect::worker
