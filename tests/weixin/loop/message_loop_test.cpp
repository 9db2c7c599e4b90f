// The supervisor and the message loop, in-process against the three fakes: the answers, the
// message filters, the state file, the status changes, expiry, retries and stops.
#include "weixin/loop/message_loop.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "account/transaction/relay_home_config.h"
#include "base/text.h"
#include "weixin/loop/loop_world.h"
#include "weixin/loop/message_processing.h"
#include "weixin/loop/status_changes.h"
#include "weixin/session_store.h"
#include "weixin/worker/worker_stages.h"

namespace oxtaven::connect {
namespace {

using namespace loop_test;
using nlohmann::json;

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = 60s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The worker's supervisor with the real stages, running on a thread of its own.
struct Running : LoopWorld {
  StopFlag stop{false};
  StatusHolder status{WeixinConnectStatus::defaults()};
  real_codex_config::RelayHomeConfig home_config;
  boost::asio::io_context io;
  std::future<void> done;
  std::thread runner;

  void start(WeixinConnectSettings s) {
    SupervisorTimings hold;
    hold.final_hold = 200ms;
    hold.stop_check = 10ms;
    done = boost::asio::co_spawn(io,
                                 worker::supervise_weixin_connect(WeixinConnectConfig::from_settings(s), stop, status,
                                                                  s.token, s.codexApiKey,
                                                                  default_worker_stages(home_config, timings()), hold),
                                 boost::asio::use_future);
    runner = std::thread([this] { io.run(); });
  }
  void start() { start(settings()); }
  // Stops the worker and waits for the supervisor; false when it did not end in time. The bounds
  // only catch a hang: each test shows by its outcome that the stop cut the wait short.
  bool stop_and_join(std::chrono::milliseconds within = 60s) {
    request_stop(stop);
    return join(within);
  }
  bool join(std::chrono::milliseconds within = 60s) {
    bool ended = done.wait_for(within) == std::future_status::ready;
    if (!ended) io.stop();
    runner.join();
    return ended;
  }
  ~Running() {
    if (runner.joinable()) stop_and_join();
  }

  WeixinConnectStatus now() { return *status.with([](WeixinConnectStatus& s) { return s; }); }
  bool status_is(std::string_view state, std::string_view message_prefix = "") {
    auto s = now();
    return s.state == state && s.message.starts_with(message_prefix);
  }
  session_store::ConnectState saved() const {
    return session_store::ConnectSessionStore::default_for_account("acc@im.bot").load().value();
  }
  std::size_t polls() const {
    std::size_t n = 0;
    for (const auto& r : ilink.requests()) n += r.target == "/ilink/bot/getupdates";
    return n;
  }
  void inject(const json& message) { ilink.inject_message(message.dump()); }
};

TEST(MessageLoop, AnswersWithTheNoticeThenTheAnswerInChunks) {
  Running w;
  const std::string long_answer(3900, 'a');
  w.play("handshake\n" + answering_turn(long_answer));
  w.start();
  ASSERT_TRUE(wait_until([&] { return w.status_is("running") && w.polls() == 1; }));
  EXPECT_EQ(w.now().message, "微信连接正在运行。");
  EXPECT_EQ(w.now().accountId, "acc@im.bot");
  w.inject(text_message("你好"));
  ASSERT_TRUE(wait_until([&] { return w.now().processedMessages == 1; }));
  EXPECT_EQ(w.replies(), (std::vector<std::string>{"正在思考，请稍候…", std::string(3800, 'a'), std::string(100, 'a')}));
  auto s = w.now();
  EXPECT_EQ(s.state, "running");
  EXPECT_EQ(s.message, "最近一条微信消息已处理。");
  EXPECT_EQ(s.lastPeerId, kOwner);
  EXPECT_GT(s.lastMessageAtMs, 0u);
  ASSERT_TRUE(wait_until([&] { return w.polls() == 2; }));
  ASSERT_TRUE(w.stop_and_join());
  auto state = w.saved();
  EXPECT_EQ(state.getUpdatesBuf, "cursor-1");
  EXPECT_EQ(state.threadIds.at(kOwner), "t-1");
  EXPECT_EQ(state.contextTokens.at(kOwner), "ctx-1");
  EXPECT_TRUE(state.is_processed(kOwner + std::string("|1|1|0|c-1")));
}

TEST(MessageLoop, FiltersOfOneBatch) {
  Running w;
  w.play("handshake\n" + answering_turn("答案"));
  json stranger = text_message("让我用你的电脑", 2, "stranger@im.wechat");
  json blank_context = text_message("你好", 3);
  blank_context["context_token"] = "  ";
  json too_long = text_message(std::string(20001, 'x'), 4);
  json other_type = text_message("你好", 5);
  other_type["message_type"] = 2;
  json too_old = text_message("你好", 6);
  too_old["create_time_ms"] = static_cast<std::int64_t>(now_ms()) - 300001;
  json oversized = text_message("你好", 7, std::string(513, 'o'));
  for (const json& m : {text_message("你好"), text_message("你好"), stranger, blank_context, too_long, other_type,
                        too_old, oversized})
    w.inject(m);
  w.start();
  ASSERT_TRUE(wait_until([&] { return w.polls() == 2; }));
  // The duplicate is answered once; the stranger never reaches Codex or gets a word back.
  EXPECT_EQ(w.replies(), (std::vector<std::string>{"正在思考，请稍候…", "答案", "消息内容太长，请缩短后重新发送。"}));
  EXPECT_EQ(w.reply_targets().back(), std::string(kOwner) + " ctx-4");
  EXPECT_EQ(w.now().message, "收到格式异常的微信消息，已安全忽略。");
  EXPECT_EQ(w.now().processedMessages, 1u);
  ASSERT_TRUE(w.stop_and_join());
  auto state = w.saved();
  for (int id : {1, 2, 3, 4}) {
    const std::string from = id == 2 ? "stranger@im.wechat" : kOwner;
    const std::string n = std::to_string(id);
    EXPECT_TRUE(state.is_processed(from + "|" + n + "|" + n + "|0|c-" + n)) << id;
  }
  EXPECT_EQ(state.processedMessageKeys.size(), 4u);
  EXPECT_EQ(state.getUpdatesBuf, "cursor-1");
  EXPECT_EQ(w.codex->log().find("让我用你的电脑"), std::string::npos);
}

TEST(MessageLoop, LongKeysAreAnsweredOnceAndStrangersAreToldOnce) {
  Running w;
  // The first child goes right after its start; the fallback then answers.
  w.play("handshake\nexit 1\nexec-out 来自 exec");
  auto batch = [](std::vector<json> msgs) {
    return FakeIlinkServer::Reply{.body = json{{"ret", 0}, {"msgs", std::move(msgs)}}.dump()};
  };
  // A client id past the processed list's key limit: re-polled copies must still be known.
  json long_key = text_message("你好", 8);
  long_key["client_id"] = std::string(20000, 'k');
  const json stranger = text_message("让我用你的电脑", 2, "stranger@im.wechat");
  w.ilink.script("/ilink/bot/getupdates", batch({stranger}));
  w.start();
  ASSERT_TRUE(wait_until([&] { return w.polls() == 2; }));
  EXPECT_TRUE(w.status_is("running", "收到其他微信用户的消息，已忽略")) << w.now().message;

  w.ilink.script("/ilink/bot/getupdates", batch({long_key, text_message("再来", 3, "stranger@im.wechat")}));
  w.ilink.script("/ilink/bot/getupdates", batch({long_key}));
  w.inject(long_key);  // releases the held poll
  ASSERT_TRUE(wait_until([&] { return w.polls() == 5; }));
  EXPECT_EQ(w.replies(), (std::vector<std::string>{"正在思考，请稍候…", "来自 exec"}));
  // Said once a run: a later stranger leaves the status of the answered message alone.
  EXPECT_EQ(w.now().message, "最近一条微信消息已处理。");
  ASSERT_TRUE(w.stop_and_join());
  EXPECT_EQ(w.saved().processedMessageKeys.size(), 3u);
}

TEST(MessageLoop, BlankContextTokenAndNoOwner) {
  Running w;
  json blank_context = text_message("你好", 3);
  blank_context["context_token"] = "";
  w.inject(blank_context);
  w.play("handshake");
  w.start();
  ASSERT_TRUE(wait_until([&] { return w.polls() == 2; }));
  EXPECT_TRUE(w.status_is("running", "收到缺少 context_token 的微信消息，已忽略。"));
  EXPECT_TRUE(w.replies().empty());
  ASSERT_TRUE(w.stop_and_join());

  Running nobody;
  nobody.play("handshake");
  auto s = nobody.settings();
  s.ownerUserId = " ";
  nobody.inject(text_message("你好"));
  nobody.start(s);
  ASSERT_TRUE(wait_until([&] { return nobody.polls() == 2; }));
  EXPECT_TRUE(nobody.replies().empty());
  EXPECT_TRUE(nobody.status_is("running", "微信连接正在运行，但尚未记录微信主人"));
}

TEST(MessageLoop, ExpiryEndsTheLoopAndTheStatusStays) {
  Running w;
  w.play("handshake");
  w.ilink.script("/ilink/bot/getupdates", {.body = "{\"ret\":-1,\"errcode\":-14,\"errmsg\":\"session expired\"}"});
  w.start();
  ASSERT_TRUE(w.join());
  EXPECT_EQ(w.now().state, "expired");
  EXPECT_EQ(w.now().message, "微信登录会话已过期，请重新扫码登录。");
  EXPECT_EQ(w.polls(), 1u);
}

TEST(MessageLoop, FailedPollsAreRetried) {
  Running w;
  w.play("handshake\n" + answering_turn("答案"));
  w.ilink.script("/ilink/bot/getupdates", {.status = 500, .body = "{}"});
  // A refusal whose text carries the bot token and runs to 100 KB: the status shows it masked and
  // cut, so it stays secret-free and within what the window reads of it.
  const json refusal = {{"ret", 1}, {"errmsg", "bad token bot-token-secret " + std::string(100000, 'x')}};
  w.ilink.script("/ilink/bot/getupdates", {.body = refusal.dump()});
  w.start();
  ASSERT_TRUE(wait_until([&] { return w.polls() == 3; }));
  const std::string refused = w.now().message;
  EXPECT_TRUE(refused.starts_with("微信长轮询失败，稍后重试：微信长轮询被拒绝：ret=1 errcode=0 bad token [已隐藏] xx"))
      << refused.substr(0, 200);
  EXPECT_EQ(char_count(refused), char_count("微信长轮询失败，稍后重试：") + 1500);
  EXPECT_TRUE(w.status_is("retrying", "微信长轮询失败，稍后重试：")) << w.now().message;
  // A reply changes no status; only a message brings "running" back.
  w.inject(text_message("你好"));
  ASSERT_TRUE(wait_until([&] { return w.now().processedMessages == 1; }));
  EXPECT_EQ(w.now().state, "running");
}

TEST(MessageLoop, AFailedMessageGetsTheSafeTextAndTheChildIsDropped) {
  Running w;
  w.play("handshake\nexpect thread/start\nrespond {\"id\":$ID,\"error\":{\"message\":\"key device-key-secret refused\"}}\n"
         "exec-exit 1\nexec-stderr token bot-token-secret refused");
  w.inject(text_message("你好"));
  w.start();
  ASSERT_TRUE(wait_until([&] { return w.replies().size() == 2; }));
  const std::string reply = w.replies()[1];
  EXPECT_TRUE(reply.starts_with("这次处理没有完成：Codex app-server 处理失败：")) << reply;
  EXPECT_EQ(reply.find("secret"), std::string::npos) << reply;
  EXPECT_NE(reply.find("key [已隐藏] refused"), std::string::npos) << reply;
  EXPECT_NE(reply.find("token [已隐藏] refused"), std::string::npos) << reply;
  ASSERT_TRUE(wait_until([&] { return w.status_is("running", "处理微信消息失败："); }));
  EXPECT_EQ(w.now().message, "处理微信消息失败：" + reply.substr(std::string(kFailureReplyPrefix).size()));
  EXPECT_EQ(w.now().processedMessages, 0u);
  EXPECT_EQ(w.now().lastPeerId, kOwner);
  ASSERT_TRUE(w.stop_and_join());
  EXPECT_EQ(w.saved().processedMessageKeys.size(), 1u);
}

TEST(MessageLoop, StopDuringThePollAndDuringTheNotice) {
  {
    Running w;
    w.play("handshake");
    w.start();
    ASSERT_TRUE(wait_until([&] { return w.polls() == 1; }));
    // Left alone, the held poll would take its 40 s.
    EXPECT_TRUE(w.stop_and_join(20s));
  }
  Running w;
  w.play("handshake\n" + answering_turn("答案"));
  w.ilink.script("/ilink/bot/sendmessage", {.body = "{}", .delay = 2s});
  w.inject(text_message("你好"));
  w.start();
  ASSERT_TRUE(wait_until([&] { return w.ilink.requests().size() == 2; }));
  // The held notice is abandoned before the context token is recorded; the message stays
  // unanswered and the cursor stays put.
  EXPECT_TRUE(w.stop_and_join());
  auto state = w.saved();
  EXPECT_TRUE(state.contextTokens.empty());
  EXPECT_TRUE(state.processedMessageKeys.empty());
  EXPECT_EQ(state.getUpdatesBuf, "");
}

TEST(MessageLoop, StopDuringTheTurnKeepsTheMessageForTheNextRun) {
  Running w;
  w.play("handshake\nexpect thread/start\nrespond {\"id\":$ID,\"result\":{\"threadId\":\"t-1\"}}\n"
         "expect turn/start\nhang");
  w.inject(text_message("你好"));
  w.start();
  ASSERT_TRUE(wait_until([&] { return w.codex && w.codex->log().find("turn/start") != std::string::npos; }));
  EXPECT_TRUE(w.stop_and_join());
  EXPECT_EQ(w.replies(), std::vector<std::string>{"正在思考，请稍候…"});
  auto state = w.saved();
  EXPECT_TRUE(state.processedMessageKeys.empty());
  EXPECT_EQ(state.threadIds.at(kOwner), "t-1");
}

TEST(Supervisor, StartFailureIsReportedRedactedAndHeld) {
  Running w;
  auto s = w.settings();
  s.codexPath = "/nowhere/bot-token-secret/codex";
  w.start(s);
  ASSERT_TRUE(w.join());
  EXPECT_EQ(w.now().state, "error");
  EXPECT_TRUE(w.now().message.starts_with("Codex CLI 路径不存在：/nowhere/[redacted]/codex")) << w.now().message;

  Running missing;
  s = missing.settings();
  s.workDir = (missing.home / "gone").string();
  missing.start(s);
  ASSERT_TRUE(missing.join());
  EXPECT_EQ(missing.now().message, "工作目录不存在：" + (missing.home / "gone").string());
}

TEST(StatusChanges, SafeErrorChainMasksAndCuts) {
  WeixinConnectConfig config;
  config.codexApiKey = "key-1";
  config.token = "tok-2";
  EXPECT_EQ(safe_error_chain(ChainError("tok-2 and key-1").context("外层 key-1"), config),
            "外层 [已隐藏]: [已隐藏] and [已隐藏]");
  const std::string long_text = std::string(1499, 'x') + "长长";
  // One character over: the middle gives way to "…", and both ends stay whole characters.
  EXPECT_EQ(safe_error_chain(ChainError(long_text), config),
            std::string(749, 'x') + "…" + std::string(748, 'x') + "长长");
  EXPECT_EQ(safe_error_chain(ChainError("key-1"), WeixinConnectConfig{}), "key-1");
}

TEST(Supervisor, StopWhileTheAppServerStartsEndsAtOnce) {
  Running w;
  w.play("hang");
  w.start();
  ASSERT_TRUE(wait_until([&] { return w.codex->log().find("args app-server") != std::string::npos; }));
  // The start is abandoned (its child killed) and there is no final hold.
  EXPECT_TRUE(w.stop_and_join());
  EXPECT_EQ(w.now().state, "error");
  EXPECT_EQ(w.now().message, "微信连接已停止");
}

}  // namespace
}  // namespace oxtaven::connect
