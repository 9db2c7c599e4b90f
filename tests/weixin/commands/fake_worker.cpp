#include "weixin/commands/fake_worker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <thread>

#include "base/encoding.h"
#include "base/files.h"
#include "weixin/settings.h"
#include "weixin/worker/control_channel.h"
#include "weixin/worker/stop_signals.h"

namespace oxtaven::testing {

int run_fake_worker() {
  auto input = fs_ops::read_fd_up_to(STDIN_FILENO, 65536);
  if (!input) return 1;
  auto settings = connect::read_settings_json(*input);
  if (!settings) return 1;
  if (const char* log = std::getenv("FAKE_WORKER_LOG")) std::ofstream(log) << *input;
  std::string script = std::getenv("FAKE_WORKER_SCRIPT") ? std::getenv("FAKE_WORKER_SCRIPT") : "running";
  if (script == "exit") return 0;

  auto watched = connect::worker::watch_stop_signals();
  if (!watched) return 1;
  const int signals = *watched;
  if (const char* delay = std::getenv("FAKE_WORKER_LOCK_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  auto folder = connect::worker::worker_dir();
  auto held = connect::worker::lock(folder);
  if (!held) return 1;
  auto listener = connect::worker::open_listener();
  if (!listener) return 1;

  connect::WeixinConnectStatus first;
  first.canStart = false;
  first.hasToken = true;
  first.accountId = settings->accountId;
  first.state = "starting";
  first.message = "正在启动";
  if (script == "running") first.state = "running";
  for (const char* state : {"error", "expired"}) {
    std::string prefix = std::string(state) + ":";
    if (script.starts_with(prefix)) {
      first.state = state;
      first.message = script.substr(prefix.size());
    }
  }
  const std::string secret = uuid_v4();
  if (script == "stall") {
    // Connections wait in the queue and are never read.
    (void)connect::write_private_file_atomic(folder / "endpoint.json",
                                             connect::worker::endpoint_to_json({listener->port, secret}));
    pollfd p{signals, POLLIN, 0};
    while (!connect::worker::take_stop_signals(signals)) (void)::poll(&p, 1, -1);
    std::error_code ec;
    std::filesystem::remove(folder / "endpoint.json", ec);
    ::close(listener->fd);
    return 0;
  }
  connect::StopFlag stop{false};
  std::atomic<bool> shutdown{false};
  connect::StatusHolder holder(first);
  std::thread serving(connect::worker::serve, *listener, secret,
                      connect::worker::account_key_digest(settings->codexApiKey), std::ref(holder), std::ref(stop),
                      std::ref(shutdown), connect::worker::ControlTimings::current(), signals);
  (void)connect::write_private_file_atomic(folder / "endpoint.json",
                                           connect::worker::endpoint_to_json({listener->port, secret}));
  while (!connect::stop_requested(stop)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::error_code ec;
  std::filesystem::remove(folder / "endpoint.json", ec);
  shutdown.exchange(true);
  serving.join();
  return 0;
}

namespace {

// A listener on `address`:`port` (0: the system picks), taking the port over sockets that linger
// after a closed listener, as whoever grabs a freed port would. An IPv6 address other than a
// mapped IPv4 one takes IPv6 connections only.
std::optional<connect::worker::Listener> listen_on(const std::string& address, std::uint16_t port) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  auto* in = reinterpret_cast<sockaddr_in*>(&addr);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (::inet_pton(AF_INET, address.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    len = sizeof *in;
  } else if (::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    len = sizeof *in6;
  } else {
    return std::nullopt;
  }
  int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (addr.ss_family == AF_INET6) {
    int v6_only = IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) ? 0 : 1;
    (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return connect::worker::Listener{fd, ntohs(addr.ss_family == AF_INET ? in->sin_port : in6->sin6_port)};
}

}  // namespace

int run_foreign_listener(std::uint16_t wanted, const std::string& address) {
  auto listener = listen_on(address, wanted);
  if (!listener) return 1;
  std::string port = std::to_string(listener->port) + "\n";
  if (::write(STDOUT_FILENO, port.data(), port.size()) != static_cast<ssize_t>(port.size())) return 1;
  const std::string reply =
      connect::worker::response_to_json({[] {
                                           connect::WeixinConnectStatus s;
                                           s.state = "running";
                                           s.canStart = false;
                                           return s;
                                         }(),
                                         true}) +
      "\n";
  for (;;) {
    pollfd p{listener->fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return 1;
    int conn = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    char buf[8192];
    ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    if (n > 0) {
      (void)!::write(STDOUT_FILENO, buf, static_cast<std::size_t>(n));
      (void)!::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    ::close(conn);
  }
}

}  // namespace oxtaven::testing

namespace oxtaven::testing {

int run_flood(std::uint16_t port) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // Well below the ephemeral ports, which the window needs too.
  const std::size_t keep = std::clamp<std::size_t>(limit.rlim_cur > 32 ? limit.rlim_cur - 16 : 16, 16, 1000);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::deque<int> held;
  bool told = false;
  for (;;) {
    while (held.size() >= keep) {
      ::close(held.front());
      held.pop_front();
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      if (held.empty()) return 1;
      ::close(held.front());
      held.pop_front();
      continue;
    }
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    held.push_back(fd);
    if (!told) {
      told = ::write(STDOUT_FILENO, "\n", 1) == 1;
    }
  }
}

std::optional<Peer> Peer::start(const process::Command& command) {
  auto child = process::spawn(command, {process::Stdio::Null, process::Stdio::Pipe, process::Stdio::Null});
  if (!child) return std::nullopt;
  std::string line;
  char c = 0;
  pollfd p{child->stdout_pipe().get(), POLLIN, 0};
  while (line.size() < 64 && ::poll(&p, 1, 20000) == 1 && ::read(p.fd, &c, 1) == 1 && c != '\n') line += c;
  if (c != '\n') {
    (void)child->kill();
    (void)child->wait();
    return std::nullopt;
  }
  return Peer{std::move(*child), std::move(line)};
}

std::string Peer::finish() {
  (void)child.kill();
  (void)child.wait();
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(child.stdout_pipe().get(), buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

process::Command as_nobody(const process::Command& command) {
  if (::geteuid() != 0) return command;
  process::Command wrapped("/usr/bin/setpriv");
  wrapped.arg("--reuid=nobody").arg("--regid=nogroup").arg("--clear-groups").arg(command.program().string());
  wrapped.args(command.arguments());
  return wrapped;
}

}  // namespace oxtaven::testing
