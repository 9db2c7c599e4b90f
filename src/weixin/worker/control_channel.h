#pragma once
// The worker's control channel: the serving loop on the worker's side, and the window's side
// (lock test, requests, stop-and-wait).
//
// The worker is alive while it holds `worker.lock` in the `weixin-worker` folder, and reachable
// while `endpoint.json` there names a port that answers, held by the worker's own copy of the
// program (is_own_worker; ask_own_worker also tests the connection itself). A request gets either
// one reply line or a connection closed without a word; the worker never sends an error on the
// channel. A worker that does not answer a stop is ended with a signal.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "base/file_lock.h"
#include "weixin/status.h"
#include "weixin/worker/control_records.h"

namespace oxtaven::connect::worker {

struct ControlTimings {
  // The window's connect, and the whole of one request on either side: the worker's read and
  // reply, the window's write and read.
  std::chrono::milliseconds io{800};
  std::chrono::milliseconds idle_poll{25};   // accept loop with nothing pending
  // How long a connection that has not sent its request keeps its place against newcomers: long
  // enough for the window to check the connection and write.
  std::chrono::milliseconds grace{200};
  std::chrono::milliseconds stop_deadline{12000};
  std::chrono::milliseconds stop_step{80};
  // Production values, or in test builds those of OXTAVEN_TEST_TIMINGS.
  static ControlTimings current();
};

inline constexpr std::size_t kRequestLineLimit = 8192;
inline constexpr std::size_t kResponseLineLimit = 65536;
inline constexpr std::size_t kEndpointFileLimit = 4095;
// The longest account id a worker serves. Every reply carries it beside a message of at most
// kShownTextChars characters and a peer id of at most kMaxPeerIdBytes bytes; even if each of
// their bytes took six in JSON, the reply stays inside kResponseLineLimit.
inline constexpr std::size_t kMaxAccountIdBytes = 4096;

// `weixin-worker` in the app data folder.
std::filesystem::path worker_dir();

// Creates `folder` and takes an exclusive flock on its `worker.lock` without waiting. Success
// means no worker lives; dropping the lock releases it. Errors: the system's text, or
// "微信连接已在运行或正在启动" over the lock's error.
ChainResult<FileLock> lock(const std::filesystem::path& folder);

// A listening socket on 127.0.0.1 with a system-chosen port, non-blocking, close-on-exec.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
};
ChainResult<Listener> open_listener();

// The serving loop; runs on its own thread until `shutdown` reads true, then closes the
// listener. Connections are served side by side, a bounded number at once, each within one
// deadline from its accept; at the bound, only one silent past its grace gives way to a newcomer.
// A failed accept (descriptors running out) rests the listener for a moment and serving goes on.
// `account_key_digest` is the digest of the worker's account key (see control_records.h). A byte
// on `stop_signals` (see stop_signals.h), when given, is a stop request.
void serve(Listener listener, std::string secret, std::string account_key_digest, StatusHolder& status,
           StopFlag& stop, std::atomic<bool>& shutdown, ControlTimings timings = ControlTimings::current(),
           int stop_signals = -1);

// The window's side. `account_key` is the caller's plain key; only its digest is sent.
// `endpoint.json` in `folder`. Errors: the system's text; "微信连接状态文件无效" past
// kEndpointFileLimit; the JSON reader's error.
ChainResult<Endpoint> read_endpoint(const std::filesystem::path& folder);
// One request to the worker at `endpoint`. `before_sending`, when given, is asked about the
// connected socket before anything is written on it; when it says no, nothing is sent.
ChainResult<Response> request_endpoint(const Endpoint& endpoint, std::string_view action,
                                       std::string_view account_key,
                                       ControlTimings timings = ControlTimings::current(),
                                       const std::function<bool(int fd)>& before_sending = {});
// read_endpoint() then request_endpoint().
ChainResult<Response> request_at(const std::filesystem::path& folder, std::string_view action,
                                 std::string_view account_key, ControlTimings timings = ControlTimings::current());

// The start's copies of the program in the worker folder are named this and a UUID.
inline constexpr std::string_view kWorkerCopyPrefix = "worker-";

// Whether `port` is served by our worker: the socket that takes connections to 127.0.0.1 on it is
// this user's and held by a process of this user that runs a worker copy from `folder`, and
// `worker.lock` there is held (listeners on other addresses or in IPv6 never get the window's
// connection, whoever holds them). A worker that died left its endpoint behind, and whoever
// took its port since (another user, another program) must never get a request: it would learn
// the secret and the account's digest, and its answer would be taken for the worker's.
bool is_own_worker(const std::filesystem::path& folder, std::uint16_t port);
// One request to the worker that `endpoint.json` in `folder` names, made only when that is our
// own worker and the connection made reaches it (the far end of the connected socket, in the
// kernel's table, is a socket of this user accepted by that worker or waiting in its listener's
// queue); nothing when it is not, or when it does not answer.
std::optional<Response> ask_own_worker(const std::filesystem::path& folder, std::string_view action,
                                       std::string_view account_key,
                                       ControlTimings timings = ControlTimings::current());
// Ends our own worker without its channel: SIGTERM to each process of this user that runs a
// worker copy from `folder` and holds its `worker.lock` open while the lock is held. The worker
// stops on it as on a stop request. Gives whether one was signalled.
bool signal_own_worker(const std::filesystem::path& folder);
#ifdef OXTAVEN_TEST_HOOKS
// Test seam: `hook` runs in ask_own_worker between the test of the endpoint's listeners and the
// connect, where the port may change hands. An empty one removes it.
void set_before_connect_hook(std::function<void()> hook);
#endif
// Our own worker's status; nothing when it does not answer.
std::optional<WeixinConnectStatus> status(const std::filesystem::path& folder = worker_dir());
// Our own worker's status after a stop request. When it does not answer (a crowd on its port,
// or it is stuck), it is signalled instead and nothing is given.
std::optional<WeixinConnectStatus> stop(const std::filesystem::path& folder = worker_dir(),
                                        ControlTimings timings = ControlTimings::current());
// Stops our own worker as stop() does until no worker lives. Succeeds once none does;
// "微信连接尚未停止，请稍后重试。" when one still does at the deadline.
boost::asio::awaitable<Status> stop_and_wait(std::filesystem::path folder = worker_dir(),
                                             ControlTimings timings = ControlTimings::current());

}  // namespace oxtaven::connect::worker
