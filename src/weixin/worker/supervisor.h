#pragma once
// The worker's supervisor: starts the Codex side of the connection, raced against a stop, runs
// the message loop once, reports how it ended in the status, and holds a final error readable
// for a moment before the worker ends.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "weixin/app_server/app_server_client.h"
#include "weixin/settings.h"
#include "weixin/status.h"

namespace oxtaven::connect {

// The running Codex app-server child the loop holds, or nothing. Emptying it kills the child.
using AppServerSlot = std::optional<app_server::CodexAppServer>;

// The two stages the supervisor runs, so the Codex client can be wired in (and faked in tests).
struct WorkerStages {
  // Checks the configuration and starts the app-server child.
  std::function<boost::asio::awaitable<ChainResult<AppServerSlot>>(const WeixinConnectConfig&)> start_app_server;
  // The message loop, given the started child and the configuration.
  std::function<boost::asio::awaitable<ChainResult<void>>(AppServerSlot, WeixinConnectConfig, StopFlag&,
                                                          StatusHolder&)>
      run_loop;
};

struct SupervisorTimings {
  std::chrono::milliseconds final_hold{3000};
  std::chrono::milliseconds stop_check{50};
  static SupervisorTimings current();
};

// The "error" change's text: the full chain with `token` and then `api_key` replaced by
// "[redacted]", cut as shown_text cuts it (a failed start carries Codex's standard error tail,
// which alone could outgrow a reply the window reads).
std::string redacted_chain(const ChainError& error, std::string_view token, std::string_view api_key);

namespace worker {

// Never fails: every outcome ends up in the status holder.
boost::asio::awaitable<void> supervise_weixin_connect(WeixinConnectConfig config, StopFlag& stop,
                                                      StatusHolder& status, std::string token,
                                                      std::string api_key, WorkerStages stages,
                                                      SupervisorTimings timings = SupervisorTimings::current());

}  // namespace worker
}  // namespace oxtaven::connect
