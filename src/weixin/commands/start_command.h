#pragma once
// The WeChat page's start: check that the signed-in account, the stored settings and the Codex
// tool fit together, then start the worker (or adopt the one serving this account) and answer
// with the status. Failures of the runtime reach the page as
// "<weixin_runtime_error|weixin_runtime_repair_required>:<code>:<message>", which it parses.
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "weixin/commands/codex_cli_probe.h"
#include "weixin/commands/command_slots.h"
#include "weixin/status.h"

namespace oxtaven::commands::weixin {

// Sorts a failed worker start by the words of its whole chain: time-outs, then configuration
// failures, then an unusable tool; anything else is an incompatible app-server. Only the last
// two ask for a repair.
RuntimeFailure classify_app_server_error(const ChainError& error);

std::string format_runtime_failure(const RuntimeFailure& failure);

// Under the runtime slot's lock: when the slot still holds this very start and it was not
// cancelled, `enabled` becomes true. Failures: "runtimeUnavailable", "cancelled", "configFailed".
std::expected<void, RuntimeFailure> commit_runtime_start(const Runtime& start);

// Empties the runtime slot when it still holds this very start.
void clear_runtime(const Runtime& start);

boost::asio::awaitable<Result<connect::WeixinConnectStatus>> weixin_connect_start(
    Services services, CommandTimings timings = CommandTimings::current());

}  // namespace oxtaven::commands::weixin
