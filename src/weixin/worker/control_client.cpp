// The window's side of the control channel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/files.h"
#include "base/os_error.h"
#include "base/process.h"
#include "weixin/worker/control_channel.h"
#include "weixin/worker/socket_io.h"

namespace oxtaven::connect::worker {

namespace {

ChainResult<process::OwnedFd> connect_with_timeout(std::uint16_t port, std::chrono::milliseconds timeout) {
  process::OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(ChainError(os_error_text(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(ChainError(os_error_text(errno)));
    pollfd p{fd.get(), POLLOUT, 0};
    int ready;
    do ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return std::unexpected(ChainError(os_error_text(errno)));
    if (ready == 0) return std::unexpected(ChainError(os_error_text(ETIMEDOUT)));
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return std::unexpected(ChainError(os_error_text(err)));
  }
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

ChainResult<Endpoint> read_endpoint(const std::filesystem::path& folder) {
  auto read = fs_ops::read_file_bounded(folder / "endpoint.json", kEndpointFileLimit);
  if (!read) return std::unexpected(ChainError(read.error()));
  if (read->outcome == fs_ops::BoundedRead::Outcome::Missing) return std::unexpected(ChainError(os_error_text(ENOENT)));
  if (read->outcome == fs_ops::BoundedRead::Outcome::TooLarge) return std::unexpected(ChainError("微信连接状态文件无效"));
  auto endpoint = strict_json::read<Endpoint>(read->bytes);
  if (!endpoint) return std::unexpected(ChainError(endpoint.error()));
  return std::move(*endpoint);
}

ChainResult<Response> request_endpoint(const Endpoint& endpoint, std::string_view action, std::string_view account_key,
                                       ControlTimings timings, const std::function<bool(int fd)>& before_sending) {
  auto conn = connect_with_timeout(endpoint.port, timings.io);
  if (!conn) return std::unexpected(std::move(conn.error()));
  if (before_sending && !before_sending(conn->get())) return std::unexpected(ChainError("微信连接端口不属于后台进程"));
  set_io_timeouts(conn->get(), timings.io);
  Request request{endpoint.secret, std::string(action), account_key_digest(account_key)};
  if (auto w = write_all(conn->get(), request_to_json(request) + "\n"); !w)
    return std::unexpected(ChainError(w.error()));
  // One deadline for the whole reply, however its bytes are paced: whoever holds a stale
  // endpoint's port cannot keep the window waiting.
  auto line = read_line(conn->get(), kResponseLineLimit, std::chrono::steady_clock::now() + timings.io);
  if (!line) return std::unexpected(ChainError(line.error()));
  auto response = strict_json::read<Response>(*line);
  if (!response) return std::unexpected(ChainError(response.error()));
  return std::move(*response);
}

ChainResult<Response> request_at(const std::filesystem::path& folder, std::string_view action,
                                 std::string_view account_key, ControlTimings timings) {
  auto endpoint = read_endpoint(folder);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  return request_endpoint(*endpoint, action, account_key, timings);
}

std::optional<WeixinConnectStatus> status(const std::filesystem::path& folder) {
  auto r = ask_own_worker(folder, "status", "");
  if (!r) return std::nullopt;
  return std::move(r->status);
}

std::optional<WeixinConnectStatus> stop(const std::filesystem::path& folder, ControlTimings timings) {
  auto r = ask_own_worker(folder, "stop", "", timings);
  if (!r) {
    (void)signal_own_worker(folder);
    return std::nullopt;
  }
  return std::move(r->status);
}

boost::asio::awaitable<Status> stop_and_wait(std::filesystem::path folder, ControlTimings timings) {
  auto deadline = std::chrono::steady_clock::now() + timings.stop_deadline;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    (void)stop(folder, timings);
    if (auto held = lock(folder)) co_return Status{};
    if (std::chrono::steady_clock::now() >= deadline) co_return fail("微信连接尚未停止，请稍后重试。");
    timer.expires_after(timings.stop_step);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace oxtaven::connect::worker
