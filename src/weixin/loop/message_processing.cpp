#include "weixin/loop/message_processing.h"

#include <optional>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/text.h"
#include "weixin/loop/gateway_usage.h"
#include "weixin/stop_watch.h"

namespace oxtaven::connect {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using app_server::AppServerTurnResult;
using app_server::CodexAppServer;

namespace {

// Completes once the flag reads true, looking first one period after it starts.
asio::awaitable<void> stop_seen_after(const StopFlag& flag, std::chrono::milliseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  do {
    timer.expires_after(period);
    co_await timer.async_wait(asio::use_awaitable);
  } while (!stop_requested(flag));
}

// The sender's thread: the stored one resumed, or a new one when there is none or the resume
// fails. The id is recorded before the turn runs.
asio::awaitable<ChainResult<std::string>> open_thread(CodexAppServer& server, session_store::ConnectState& state,
                                                       const std::string& sender) {
  const std::string key(trim_unicode(sender));
  std::optional<std::string> stored;
  if (auto it = state.threadIds.find(key); it != state.threadIds.end()) stored = it->second;
  auto thread = co_await server.prepare_thread(stored);
  if (!thread && stored) {
    const ChainError first = std::move(thread.error());
    state.threadIds.erase(key);
    thread = co_await server.prepare_thread(std::nullopt);
    if (!thread)
      thread = std::unexpected(
          std::move(thread.error()).context("恢复原会话失败（" + first.outer() + "），新建会话也失败"));
  }
  if (thread) state.set_thread_id(sender, *thread);
  co_return thread;
}

// The app-server attempt: a usable child, the sender's thread and one turn.
asio::awaitable<ChainResult<AppServerTurnResult>> app_server_attempt(const app_server::AppServerConfig& app_config,
                                                                     AppServerSlot& slot,
                                                                     session_store::ConnectState& state,
                                                                     const weixin::WeixinMessage& message,
                                                                     const std::string& prompt,
                                                                     const LoopTimings& timings) {
  if (!slot || !slot->child_alive()) {
    auto started = co_await CodexAppServer::start(app_config, timings.app_server);
    if (!started) co_return std::unexpected(std::move(started.error()));
    slot = std::move(*started);
  }
  auto thread = co_await open_thread(*slot, state, message.from_user_id);
  if (!thread) co_return std::unexpected(std::move(thread.error()));
  co_return co_await slot->run_turn(std::move(*thread), prompt);
}

}  // namespace

asio::awaitable<ChainResult<void>> process_weixin_message(const weixin::WeixinClient& client,
                                                          const WeixinConnectConfig& config,
                                                          const app_server::AppServerConfig& app_config,
                                                          AppServerSlot& slot, session_store::ConnectState& state,
                                                          const weixin::WeixinMessage& message,
                                                          const std::string& prompt, const StopFlag& stop,
                                                          const LoopTimings& timings) {
  std::string answer;
  if (co_await quota_is_exhausted(config, timings.usage_timeout)) {
    answer = kQuotaReply;
  } else {
    // The whole attempt is raced against a stop, not just the turn: a child that hangs in its
    // start or on a thread request must not hold a stop for their long time-outs. Whatever the
    // attempt left half done (its child, a request in the pipe) goes with the slot the loop
    // empties after a stop.
    auto raced = co_await (app_server_attempt(app_config, slot, state, message, prompt, timings) ||
                           stop_seen_after(stop, timings.turn_stop_check));
    if (raced.index() == 1) co_return std::unexpected(ChainError(std::string(kStoppedText)));
    auto& turn = std::get<0>(raced);
    if (turn) {
      answer = std::move(turn->text);
    } else if (is_quota_exhausted_error(turn.error())) {
      answer = kQuotaReply;
    } else {
      slot.reset();
      auto fallback = CodexAppServer::run_exec(app_config, prompt, timings.exec_timeout, &stop);
      if (stop_requested(stop)) co_return std::unexpected(ChainError(std::string(kStoppedText)));
      if (fallback) {
        answer = std::move(fallback->text);
      } else if (is_quota_exhausted_error(fallback.error())) {
        answer = kQuotaReply;
      } else {
        co_return std::unexpected(
            std::move(fallback.error()).context("Codex app-server 处理失败：" + turn.error().outer()));
      }
    }
  }

  std::string reply(trim_unicode(answer));
  if (reply.empty()) reply = kNoTextReply;
  auto sent = co_await (client.send_text_chunks(message.from_user_id, message.context_token, std::move(reply)) ||
                        wait_for_stop(stop, timings.stop_check));
  if (sent.index() == 1) co_return std::unexpected(ChainError(std::string(kStoppedText)));
  co_return std::move(std::get<0>(sent));
}

}  // namespace oxtaven::connect
