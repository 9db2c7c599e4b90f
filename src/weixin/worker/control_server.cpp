// The worker's side of the control channel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/os_error.h"
#include "base/process.h"
#include "base/timings.h"
#include "weixin/settings_file.h"
#include "weixin/worker/control_channel.h"
#include "weixin/worker/socket_io.h"

namespace oxtaven::connect::worker {

ControlTimings ControlTimings::current() {
  ControlTimings t;
  apply_timing_override("control_io", t.io);
  apply_timing_override("control_idle_poll", t.idle_poll);
  apply_timing_override("stop_deadline", t.stop_deadline);
  apply_timing_override("stop_step", t.stop_step);
  return t;
}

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
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return std::unexpected(ChainError(os_error_text(errno)));
  return Listener{fd.release(), ntohs(addr.sin_port)};
}

namespace {

// One connection, start to end; every problem closes it without a reply.
void serve_one(int conn, const std::string& secret, const std::string& key_digest, StatusHolder& holder,
               StopFlag& stop, const ControlTimings& timings) {
  int flags = ::fcntl(conn, F_GETFL);
  if (flags >= 0) ::fcntl(conn, F_SETFL, flags & ~O_NONBLOCK);
  set_io_timeouts(conn, timings.io);
  auto line = read_line(conn, kRequestLineLimit);
  if (!line) return;
  auto request = strict_json::read<Request>(*line);
  if (!request || !secrets_equal(request->secret, secret)) return;
  if (request->action == "stop") {
    request_stop(stop);
    (void)holder.with([](WeixinConnectStatus& s) {
      s.state = "stopping";
      s.canStart = false;
    });
  } else if (request->action != "status") {
    return;
  }
  auto copy = holder.with([](WeixinConnectStatus& s) { return s; });
  // A broken holder still answers, with the stopping status the window expects after a stop.
  WeixinConnectStatus shown = copy ? *copy : WeixinConnectStatus::defaults();
  if (!copy) {
    shown.state = stop_requested(stop) ? "stopping" : "error";
    shown.canStart = false;
  }
  Response response{std::move(shown), !request->account_key.empty() && secrets_equal(request->account_key, key_digest)};
  (void)write_all(conn, response_to_json(response) + "\n");
}

}  // namespace

void serve(Listener listener, std::string secret, std::string key_digest, StatusHolder& holder, StopFlag& stop,
           std::atomic<bool>& shutdown, ControlTimings timings) {
  process::OwnedFd owned(listener.fd);
  while (!shutdown.load()) {
    process::OwnedFd conn(::accept4(owned.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        std::this_thread::sleep_for(timings.idle_poll);
        continue;
      }
      break;
    }
    serve_one(conn.get(), secret, key_digest, holder, stop, timings);
  }
}

}  // namespace oxtaven::connect::worker
