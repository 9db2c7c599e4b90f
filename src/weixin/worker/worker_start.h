#pragma once
// The window's start of a worker: adopt one that already serves the account, or copy the program
// into the worker folder, start the copy with the settings on its standard input, and poll its
// status until it runs.
#include <chrono>
#include <filesystem>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "weixin/settings.h"
#include "weixin/worker/control_channel.h"

namespace oxtaven::connect::worker {

inline constexpr const char* kWorkerFlag = "--oxtaven-weixin-worker-v1";

struct StartOptions {
  // Read once per polling pass: the user's stop or logout cancelled this start.
  std::function<bool()> cancelled;
  // The program file to copy for the worker.
  std::function<Result<std::filesystem::path>()> current_executable;
  std::chrono::milliseconds deadline{90000};
  std::chrono::milliseconds poll{100};
  std::filesystem::path folder = worker_dir();
};

// Succeeds once a worker for the settings' `codexApiKey` reports "running" or "retrying" (at
// once when one already does: nothing is spawned then). Only our own worker is asked: the
// listener on the endpoint's port must be a worker copy of this user's from `folder` while
// `worker.lock` is held; any other endpoint is stale, and the start goes on as if there were
// none. A spawned worker gets settings_to_compact_json(settings) on its standard input and is
// never killed by the start once it took `worker.lock`; one that has not when the start is
// cancelled or times out is killed, so it never runs unseen. A failure after the spawn leaves
// stopping it to the caller (stop_and_wait).
// Errors, each with its kind: "微信连接属于其他 Oxtaven 账号，请先停止连接"; the stop-and-wait text;
// "微信连接已停止" (cancelled); "app-server initialize timed out"; "Oxtaven 登录账号已变化，请重新连接微信";
// the worker's own status message; "微信后台进程启动失败，请重试"; "无法启动微信后台连接" /
// "无法初始化微信后台连接"; and the system's errors of the copy.
enum class StartFailureKind {
  AppServer,     // the worker reported an error, or never reached "running" in time
  Cancelled,     // the user's stop or logout, or the worker itself stopping
  OtherAccount,  // a worker of another account runs
  LoginChanged,  // the worker answers for another account while the start polls
  Expired,       // the worker found the WeChat login expired
  StopFailed,    // a worker that had to stop did not
  Process,       // the program could not be copied or started, or its copy ended at once
};
struct StartFailure {
  StartFailureKind kind;
  ChainError error;
};

boost::asio::awaitable<std::expected<void, StartFailure>> start(WeixinConnectSettings settings, StartOptions options);

}  // namespace oxtaven::connect::worker
