#include "weixin/loop/message_loop.h"

#include <optional>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/text.h"
#include "weixin/app_server/app_server_config.h"
#include "weixin/ilink_client.h"
#include "weixin/loop/message_processing.h"
#include "weixin/loop/status_changes.h"
#include "weixin/session_store.h"
#include "weixin/stop_watch.h"
#include "weixin/worker/worker_stages.h"

namespace oxtaven::connect {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using session_store::ConnectSessionStore;
using session_store::ConnectState;
using weixin::WeixinClient;
using weixin::WeixinMessage;

namespace {

enum class Step { Next, EndBatch };

struct Loop {
  WeixinConnectConfig config;
  WeixinClient client;
  ConnectSessionStore store;
  ConnectState state;
  app_server::AppServerConfig app_config;
  AppServerSlot slot;
  StopFlag& stop;
  StatusHolder& status;
  LoopTimings timings;
  std::uint64_t window_ms = kFirstPollWindowMs;
  bool stranger_reported = false;

  bool from_owner(const WeixinMessage& m) const {
    return !config.ownerUserId.empty() && trim_unicode(m.from_user_id) == config.ownerUserId;
  }

  static bool too_old(const WeixinMessage& m) {
    const std::uint64_t now = now_ms();
    if (m.create_time_ms <= 0 || now == 0) return false;
    const auto created = static_cast<std::uint64_t>(m.create_time_ms);
    return now > created && now - created > kMaxMessageAgeMs;
  }

  ChainResult<void> save() const { return store.save(state); }

  // A reply that is not raced against a stop and whose failure changes nothing.
  asio::awaitable<void> send_unraced(const WeixinMessage& m, std::string text) {
    (void)co_await client.send_text_chunks(m.from_user_id, m.context_token, std::move(text));
  }

  asio::awaitable<ChainResult<Step>> handle(const WeixinMessage& m) {
    if (stop_requested(stop)) co_return Step::EndBatch;
    if (m.from_user_id.size() > kMaxPeerIdBytes || m.context_token.size() > kMaxContextTokenBytes ||
        m.item_list.size() > kMaxMessageItems) {
      update_status(status, StatusChange::malformed_message());
      co_return Step::Next;
    }
    const std::string key = m.dedup_key();
    if ((m.message_type != 0 && m.message_type != 1) || trim_unicode(m.from_user_id).empty()) co_return Step::Next;
    if (too_old(m)) co_return Step::Next;
    if (state.is_processed(key)) co_return Step::Next;
    // Codex runs with full access to this machine: nobody but the owner may reach it.
    if (!from_owner(m)) {
      state.mark_processed(key);
      // Said once a run, so a user whose recorded owner does not match learns why nothing is
      // answered, while a chatty stranger cannot keep rewriting the status. With no owner
      // recorded the ready status already says that nobody is answered.
      if (!stranger_reported && !config.ownerUserId.empty()) update_status(status, StatusChange::stranger_ignored());
      stranger_reported = true;
      co_return Step::Next;
    }
    auto text = m.text();
    if (!text) {
      state.mark_processed(key);
      co_return Step::Next;
    }
    if (char_count(*text) > kMaxPromptChars) {
      co_await send_unraced(m, std::string(kTooLongReply));
      state.mark_processed(key);
      if (auto saved = save(); !saved) co_return std::unexpected(std::move(saved.error()));
      co_return Step::Next;
    }
    if (trim_unicode(m.context_token).empty()) {
      update_status(status, StatusChange::no_context_token());
      state.mark_processed(key);
      co_return Step::Next;
    }

    auto notice = co_await (client.send_text_chunks(m.from_user_id, m.context_token, std::string(kThinkingNotice)) ||
                            wait_for_stop(stop, timings.stop_check));
    if (notice.index() == 1) {
      slot.reset();
      co_return Step::EndBatch;
    }
    if (auto& sent = std::get<0>(notice); !sent)
      update_status(status, StatusChange::notice_failed(safe_text(sent.error().outer(), config)));
    state.set_context_token(m.from_user_id, m.context_token);

    auto result = co_await process_weixin_message(client, config, app_config, slot, state, m, *text, stop, timings);
    if (stop_requested(stop)) {
      slot.reset();
      // A delivered answer must not be given twice by the next run.
      if (result) state.mark_processed(key);
      co_return Step::EndBatch;
    }
    state.mark_processed(key);
    if (!result) {
      slot.reset();
      const std::string safe = safe_error_chain(result.error(), config);
      co_await send_unraced(m, std::string(kFailureReplyPrefix) + safe);
      update_status(status, StatusChange::processing_failed(m.from_user_id, safe));
    } else {
      update_status(status, StatusChange::processed(m.from_user_id));
    }
    if (auto saved = save(); !saved) co_return std::unexpected(std::move(saved.error()));
    co_return Step::Next;
  }

  // One poll cycle. Gives false when the loop ends normally.
  asio::awaitable<ChainResult<bool>> cycle() {
    auto polled = co_await (client.get_updates(state.getUpdatesBuf, window_ms) || wait_for_stop(stop, timings.stop_check));
    if (polled.index() == 1) co_return false;
    auto& updates = std::get<0>(polled);
    if (!updates) {
      const std::string& outer = updates.error().outer();
      if (outer.find("errcode=-14") != std::string::npos) {
        update_status(status, StatusChange::expired());
        co_return false;
      }
      update_status(status, StatusChange::poll_failed(safe_text(outer, config)));
      asio::steady_timer pause(co_await asio::this_coro::executor, timings.poll_retry);
      auto waited = co_await (pause.async_wait(asio::use_awaitable) || wait_for_stop(stop, timings.stop_check));
      co_return waited.index() == 0;
    }
    if (updates->longpolling_timeout_ms != 0) window_ms = updates->longpolling_timeout_ms;

    bool whole_batch = true;
    for (const WeixinMessage& m : updates->msgs) {
      auto step = co_await handle(m);
      if (!step) co_return std::unexpected(std::move(step.error()));
      if (*step == Step::EndBatch) {
        whole_batch = false;
        break;
      }
    }
    // The cursor moves only past a batch that was handled to its end.
    if (whole_batch && !updates->get_updates_buf.empty()) state.getUpdatesBuf = std::move(updates->get_updates_buf);
    if (auto saved = save(); !saved) co_return std::unexpected(std::move(saved.error()));
    co_return true;
  }
};

}  // namespace

asio::awaitable<ChainResult<void>> run_weixin_connect(AppServerSlot app_server, WeixinConnectConfig given,
                                                      StopFlag& stop, StatusHolder& status,
                                                      CodexHomeConfig& home_config, LoopTimings timings) {
  WeixinConnectConfig config = WeixinConnectConfig::normalized(std::move(given));
  auto work_dir = check_connectable(config);
  if (!work_dir) co_return std::unexpected(std::move(work_dir.error()));
  update_status(status, StatusChange::set_up(config.accountId));
  auto client = WeixinClient::create(config.baseUrl, config.token, config.routeTag, timings.ilink);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto store = ConnectSessionStore::default_for_account(config.accountId);
  ConnectState state = store.load().value_or(ConnectState{});
  auto app_config = build_app_server_config(config, *work_dir, home_config);
  if (!app_config) co_return std::unexpected(std::move(app_config.error()));

  Loop loop{std::move(config), std::move(*client), std::move(store), std::move(state), std::move(*app_config),
            std::move(app_server), stop, status, timings};
  update_status(status, StatusChange::ready(!loop.config.ownerUserId.empty()));
  while (!stop_requested(stop)) {
    auto go_on = co_await loop.cycle();
    if (!go_on) co_return std::unexpected(std::move(go_on.error()));
    if (!*go_on) break;
  }
  // Emptying the slot kills the child and reaps it.
  loop.slot.reset();
  co_return ChainResult<void>{};
}

}  // namespace oxtaven::connect
