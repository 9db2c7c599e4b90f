// Answering one message against the three fakes: the usage check, the app-server attempt, the
// exec fallback, the reply and the stop races.
#include "weixin/loop/message_processing.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "weixin/app_server/run_awaitable.h"
#include "weixin/loop/gateway_usage.h"
#include "weixin/loop/loop_world.h"

namespace oxtaven::connect {
namespace {

using namespace loop_test;
using nlohmann::json;

struct Processing : LoopWorld {
  boost::asio::io_context io;  // before the slot: its child's pipes live on this context
  AppServerSlot slot;
  session_store::ConnectState state;
  StopFlag stop{false};
  LoopTimings t = timings();

  ChainResult<void> process(const std::string& prompt = "你好", const json& message = text_message("你好")) {
    auto m = weixin::read_ilink_record<weixin::WeixinMessage>(message.dump());
    EXPECT_TRUE(m);
    auto client = weixin::WeixinClient::create(ilink.base_url(), "bot-token-secret", "", timings().ilink);
    EXPECT_TRUE(client);
    const WeixinConnectConfig cfg = config();
    const app_server::AppServerConfig app = app_config();
    return oxtaven::testing::run_awaitable(
        io, process_weixin_message(*client, cfg, app, slot, state, *m, prompt, stop, t));
  }
  // The same, with the stop flag set from another thread after `delay`; `stopped_for` is how long
  // the message went on after the stop.
  ChainResult<void> process_stopped_after(std::chrono::milliseconds delay) {
    std::chrono::steady_clock::time_point stopped_at;
    std::thread stopper([&] {
      std::this_thread::sleep_for(delay);
      stopped_at = std::chrono::steady_clock::now();
      request_stop(stop);
    });
    auto r = process();
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    stopped_for = ended - stopped_at;
    return r;
  }
  std::chrono::steady_clock::duration stopped_for{};
  std::string codex_log() const { return codex ? codex->log() : ""; }
};

TEST(GatewayUsage, UsageUrl) {
  struct Case {
    const char* base;
    const char* url;
  };
  const Case cases[] = {
      {"https://gw.example/v1/", "https://gw.example/api/me/usage"},
      {" https://gw.example/v1// ", "https://gw.example/api/me/usage"},
      {"https://gw.example/V1", "https://gw.example/V1/api/me/usage"},
      {"https://gw.example", "https://gw.example/api/me/usage"},
      {"https://gw.example/v1/v1", "https://gw.example/v1/api/me/usage"},
  };
  for (auto [base, url] : cases) EXPECT_EQ(gateway_usage_url(base), url) << base;
}

TEST(GatewayUsage, QuotaErrors) {
  EXPECT_TRUE(is_quota_exhausted_error(ChainError("x").context("Turn failed: QUOTA_EXCEEDED")));
  EXPECT_TRUE(is_quota_exhausted_error(ChainError("调用额度已用完")));
  EXPECT_TRUE(is_quota_exhausted_error(ChainError("Oxtaven 可用额度已用完")));
  EXPECT_FALSE(is_quota_exhausted_error(ChainError("quota exceeded")));
}

TEST(MessageProcessing, AnswersThroughTheAppServerAndKeepsTheChild) {
  Processing p;
  p.play("handshake\n" + answering_turn("  来自 Codex 的回答 \\n"));
  ASSERT_TRUE(p.process("  提问  ", text_message("提问", 1, std::string(" ") + kOwner)));
  EXPECT_EQ(p.replies(), std::vector<std::string>{"来自 Codex 的回答"});
  EXPECT_EQ(p.reply_targets(), std::vector<std::string>{std::string(" ") + kOwner + " ctx-1"});
  ASSERT_TRUE(p.slot);
  EXPECT_TRUE(p.slot->child_alive());
  // The sender's thread is stored under the trimmed id; the prompt went to Codex untrimmed.
  EXPECT_EQ(p.state.threadIds.at(kOwner), "t-1");
  EXPECT_NE(p.codex_log().find("\"text\":\"  提问  \""), std::string::npos);
  EXPECT_EQ(p.gateway.authorizations(), std::vector<std::string>{"Bearer device-key-secret"});
}

TEST(MessageProcessing, UsageAnswers) {
  struct Case {
    const char* name;
    FakeGateway::Response usage;
    bool quota_reply;
  };
  const Case cases[] = {
      {"empty object", {.status = 200, .body = "{}"}, true},
      {"zero", FakeGateway::remaining(0), true},
      {"negative", FakeGateway::remaining(-5), true},
      {"one left", FakeGateway::remaining(1), false},
      {"a string", {.status = 200, .body = "{\"monthly_remaining_calls\":\"0\"}"}, false},
      {"twice", {.status = 200, .body = "{\"monthly_remaining_calls\":0,\"monthly_remaining_calls\":0}"}, false},
      {"a fraction", {.status = 200, .body = "{\"monthly_remaining_calls\":0.5}"}, false},
      {"401", {.status = 401, .body = "{\"monthly_remaining_calls\":0}"}, false},
      {"too slow", {.status = 200, .body = "{}", .delay = 1500ms}, false},
  };
  Processing p;
  // When Codex is asked, the app-server is gone and the fallback answers.
  p.play("exit 1\nexec-out 来自 exec");
  for (const auto& c : cases) {
    const std::size_t replies = p.replies().size();
    const std::size_t logged = p.codex_log().size();
    p.gateway.script(c.usage);
    ASSERT_TRUE(p.process()) << c.name;
    const std::string want = c.quota_reply ? std::string(kQuotaReply) : "来自 exec";
    ASSERT_EQ(p.replies().size(), replies + 1) << c.name;
    EXPECT_EQ(p.replies().back(), want) << c.name;
    EXPECT_EQ(p.codex_log().size() == logged, c.quota_reply) << c.name;
  }
}

TEST(MessageProcessing, GatewayDownCountsAsUsageLeft) {
  Processing p;
  p.play("exit 1\nexec-out 来自 exec");
  WeixinConnectConfig cfg = p.config();
  cfg.codexGatewayBaseUrl = "http://127.0.0.1:1/v1";
  boost::asio::io_context io;
  EXPECT_FALSE(oxtaven::testing::run_awaitable(io, quota_is_exhausted(cfg, 1s)));
  cfg.codexGatewayBaseUrl = "not a url";
  EXPECT_FALSE(oxtaven::testing::run_awaitable(io, quota_is_exhausted(cfg, 1s)));
}

TEST(MessageProcessing, FallsBackToExecWithAnOptionSafePrompt) {
  Processing p;
  p.play("stderr 启动失败\nexit 1\nexec-out 来自 exec");
  ASSERT_TRUE(p.process("-rf 提问"));
  EXPECT_EQ(p.replies(), std::vector<std::string>{"来自 exec"});
  EXPECT_FALSE(p.slot);
  const std::string work = p.home.path().string();
  EXPECT_NE(p.codex_log().find("args --ask-for-approval never exec --skip-git-repo-check -C " + work +
                               " --sandbox danger-full-access --model gpt-test -- -rf 提问\n"),
            std::string::npos)
      << p.codex_log();
  EXPECT_NE(p.codex_log().find("CODEX_HOME " + (p.home / "codex-home").string()), std::string::npos);
}

TEST(MessageProcessing, BothPathsFailing) {
  struct Case {
    const char* exec_steps;
    const char* error;  // after "Codex app-server 处理失败：<outer>: "
  };
  const Case cases[] = {
      {"exec-exit 2\nexec-stderr  出错了 \nexec-out 有输出", "Codex exec 失败（exit status: 2）：出错了"},
      {"exec-exit 3\nexec-out  只有输出 ", "Codex exec 失败（exit status: 3）：只有输出"},
      {"exec-exit 4", "Codex exec 失败（exit status: 4）：没有错误详情"},
      {"exec-exit 0", "Codex exec 已完成，但没有返回文字内容"},
  };
  for (const auto& c : cases) {
    Processing p;
    p.play(std::string("exit 1\n") + c.exec_steps);
    auto r = p.process();
    ASSERT_FALSE(r) << c.exec_steps;
    EXPECT_TRUE(r.error().outer().starts_with("Codex app-server 处理失败：")) << r.error().full();
    EXPECT_TRUE(r.error().full().ends_with(std::string(": ") + c.error)) << r.error().full();
    EXPECT_TRUE(p.replies().empty());
  }
}

TEST(MessageProcessing, QuotaErrorOfTheTurnGivesTheQuotaReplyWithoutFallback) {
  Processing p;
  p.play("handshake\nexpect thread/start\nrespond {\"id\":$ID,\"result\":{\"threadId\":\"t-1\"}}\n"
         "expect turn/start\nsend {\"method\":\"error\",\"params\":{\"message\":\"Upstream QUOTA_EXCEEDED\"}}\n");
  ASSERT_TRUE(p.process());
  EXPECT_EQ(p.replies(), std::vector<std::string>{std::string(kQuotaReply)});
  EXPECT_TRUE(p.slot);
  EXPECT_EQ(p.codex_log().find(" exec "), std::string::npos);
}

TEST(MessageProcessing, FailedResumeStartsANewThread) {
  Processing p;
  p.state.set_thread_id(kOwner, "t-old");
  p.play("handshake\nexpect thread/resume\nrespond {\"id\":$ID,\"error\":{\"message\":\"gone\"}}\n" +
         answering_turn("新会话", "thread/start"));
  ASSERT_TRUE(p.process());
  EXPECT_EQ(p.state.threadIds.at(kOwner), "t-1");
  EXPECT_EQ(p.replies(), std::vector<std::string>{"新会话"});

  Processing q;
  q.state.set_thread_id(kOwner, "t-old");
  q.play("handshake\nexpect thread/resume\nrespond {\"id\":$ID,\"error\":{\"message\":\"gone\"}}\n"
         "expect thread/start\nrespond {\"id\":$ID,\"error\":{\"message\":\"no\"}}\nexec-out 兜底");
  ASSERT_TRUE(q.process());
  EXPECT_FALSE(q.state.threadIds.contains(kOwner));
  EXPECT_EQ(q.replies(), std::vector<std::string>{"兜底"});
}

TEST(MessageProcessing, BlankAnswerGetsTheNoTextReply) {
  Processing p;
  p.play("exit 1\nexec-out  \nexec-out 　");
  auto r = p.process();
  // A blank exec output is an exec failure; a blank app-server answer is replaced instead.
  ASSERT_FALSE(r);
  Processing q;
  q.play("handshake\n" + answering_turn(" \\n "));
  ASSERT_TRUE(q.process());
  EXPECT_EQ(q.replies(), std::vector<std::string>{std::string(kNoTextReply)});
}

TEST(MessageProcessing, StopDuringTheTurnEndsItWithoutFallbackOrReply) {
  Processing p;
  p.play("handshake\nexpect thread/start\nrespond {\"id\":$ID,\"result\":{\"threadId\":\"t-1\"}}\n"
         "expect turn/start\nhang\nexec-out 不该出现");
  // Without the stop the turn would run into its deadline and the fallback would answer.
  auto r = p.process_stopped_after(300ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "微信连接已停止");
  EXPECT_TRUE(p.replies().empty());
  EXPECT_EQ(p.codex_log().find(" exec "), std::string::npos);
}

// A stop ends the message within the bound even where the waits it cuts short (the start, the
// thread request, the exec fallback) would last a minute.
TEST(MessageProcessing, StopDuringAHungAppServerOrExec) {
  struct Case {
    const char* name;
    const char* scenario;
  };
  const Case cases[] = {
      {"app-server start", "sleep 60000\nhandshake\nexec-out 不该出现"},
      {"thread request", "handshake\nexpect thread/start\nhang\nexec-out 不该出现"},
      {"exec", "exit 1\nexec-hang"},
  };
  for (const auto& c : cases) {
    Processing p;
    p.t.app_server.initialize = 60s;
    p.t.app_server.thread_request = 60s;
    p.t.exec_timeout = 60s;
    p.play(c.scenario);
    auto r = p.process_stopped_after(300ms);
    EXPECT_LT(p.stopped_for, 5s) << c.name;
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), "微信连接已停止") << c.name;
    EXPECT_TRUE(p.replies().empty()) << c.name;
    // The last child (the fallback's, or the app-server's once the loop empties the slot) was
    // killed and reaped; no exec ran after a stopped app-server attempt.
    p.slot.reset();
    const std::string log = p.codex_log();
    if (const auto at = log.rfind("pid "); at != std::string::npos) {
      const pid_t last = std::stoi(log.substr(at + 4));
      EXPECT_TRUE(::kill(last, 0) == -1 && errno == ESRCH) << c.name;
    }
    if (std::string_view(c.name) != "exec") {
      EXPECT_EQ(log.find(" exec "), std::string::npos);
    }
  }
}

TEST(MessageProcessing, StopDuringTheQuotaReplyEndsTheSend) {
  Processing p;
  p.gateway.script(FakeGateway::remaining(0));
  p.ilink.script("/ilink/bot/sendmessage", {.body = "{}", .delay = 3s});
  auto r = p.process_stopped_after(300ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "微信连接已停止");
}

TEST(MessageProcessing, SendFailureIsReturnedUnchanged) {
  Processing p;
  p.gateway.script(FakeGateway::remaining(0));
  p.ilink.script("/ilink/bot/sendmessage", {.status = 500, .body = "{}"});
  auto r = p.process();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().outer().starts_with("发送微信回复失败")) << r.error().full();
}

TEST(MessageProcessing, ExecTimeOut) {
  Processing p;
  p.play("exit 1\nexec-hang");
  const app_server::AppServerConfig app = p.app_config();
  auto r = app_server::CodexAppServer::run_exec(app, "hi", 300ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outer(), "Codex exec 处理超时");
  app_server::AppServerConfig missing = app;
  missing.codex_path = (p.home / "no-codex").string();
  r = app_server::CodexAppServer::run_exec(missing, "hi", 300ms);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().outer().starts_with("Codex CLI 路径不存在：")) << r.error().full();
}

}  // namespace
}  // namespace oxtaven::connect
