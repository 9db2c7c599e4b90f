#include "weixin/commands/fake_worker.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/encoding.h"
#include "base/files.h"
#include "weixin/settings.h"
#include "weixin/worker/control_channel.h"

namespace oxtaven::testing {

int run_fake_worker() {
  auto input = fs_ops::read_fd_up_to(STDIN_FILENO, 65536);
  if (!input) return 1;
  auto settings = connect::read_settings_json(*input);
  if (!settings) return 1;
  if (const char* log = std::getenv("FAKE_WORKER_LOG")) std::ofstream(log) << *input;
  std::string script = std::getenv("FAKE_WORKER_SCRIPT") ? std::getenv("FAKE_WORKER_SCRIPT") : "running";
  if (script == "exit") return 0;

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
  connect::StopFlag stop{false};
  std::atomic<bool> shutdown{false};
  connect::StatusHolder holder(first);
  const std::string secret = uuid_v4();
  std::thread serving(connect::worker::serve, *listener, secret,
                      connect::worker::account_key_digest(settings->codexApiKey), std::ref(holder), std::ref(stop),
                      std::ref(shutdown), connect::worker::ControlTimings::current());
  (void)connect::write_private_file_atomic(folder / "endpoint.json",
                                           connect::worker::endpoint_to_json({listener->port, secret}));
  while (!connect::stop_requested(stop)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::error_code ec;
  std::filesystem::remove(folder / "endpoint.json", ec);
  shutdown.exchange(true);
  serving.join();
  return 0;
}

int run_foreign_listener() {
  auto listener = connect::worker::open_listener();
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
