// Threads and turns on the stand-in Codex tool: start or resume, the id shapes, and the turn's
// answer collection, idle signals, errors and deadline.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "support/fake_codex.h"
#include "support/temp_dir.h"
#include "weixin/app_server/app_server_client.h"
#include "weixin/app_server/run_awaitable.h"

namespace oxtaven::connect::app_server {
namespace {

using nlohmann::json;
using testing::FakeCodex;
using testing::run_awaitable;
using namespace std::chrono_literals;

struct Session {
  Session(const std::string& steps, std::string model = "gpt-test", std::string sandbox = "danger-full-access",
          std::chrono::milliseconds turn_deadline = 2s)
      : fake("handshake\n" + steps) {
    AppServerTimings t;
    t.initialize = 2s;
    t.thread_request = 2s;
    t.turn_deadline = turn_deadline;
    AppServerConfig config{.codex_path = FakeCodex::executable().string(), .work_dir = work.path(),
                           .codex_home = work / "home", .model = std::move(model), .sandbox_mode = std::move(sandbox)};
    auto started = run_awaitable(io, CodexAppServer::start(std::move(config), t));
    if (!started) ADD_FAILURE() << started.error().full();
    else client.emplace(std::move(*started));
  }
  ChainResult<std::string> prepare(std::optional<std::string> stored) {
    return run_awaitable(io, client->prepare_thread(std::move(stored)));
  }
  ChainResult<AppServerTurnResult> turn(std::string prompt = "你好") {
    return run_awaitable(io, client->run_turn("t-1", std::move(prompt)));
  }
  // The n-th line the stand-in read after the handshake, parsed.
  json sent(std::size_t n) const {
    std::istringstream in(fake.log());
    std::size_t seen = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("< ", 0) != 0) continue;
      if (seen++ == n + 2) return json::parse(line.substr(2));
    }
    return nullptr;
  }

  boost::asio::io_context io;
  testing::TempDir work;
  FakeCodex fake;
  std::optional<CodexAppServer> client;
};

TEST(AppServerThreads, StartOrResumeAndTheirParameters) {
  Session s(
      "expect thread/start\nrespond {\"id\":$ID,\"result\":{\"thread\":{\"id\":\" t-new \"}}}\n"
      "expect thread/resume\nrespond {\"id\":$ID,\"result\":{\"threadId\":\"t-9\"}}\n");
  ASSERT_TRUE(s.client);
  EXPECT_EQ(s.prepare(std::string(" \t ")).value_or("<error>"), " t-new ");
  EXPECT_EQ(s.prepare(std::string("  t-9 ")).value_or("<error>"), "t-9");
  const std::string cwd = s.work.path().string();
  EXPECT_EQ(s.sent(0), json({{"id", 2}, {"jsonrpc", "2.0"}, {"method", "thread/start"},
                             {"params", {{"approvalPolicy", "never"}, {"cwd", cwd}, {"experimentalRawEvents", false},
                                         {"model", "gpt-test"}, {"persistExtendedHistory", false},
                                         {"sandbox", "danger-full-access"}}}}));
  EXPECT_EQ(s.sent(1)["method"], "thread/resume");
  EXPECT_EQ(s.sent(1)["params"]["threadId"], "t-9");
  EXPECT_EQ(s.sent(1)["params"]["persistExtendedHistory"], true);
}

TEST(AppServerThreads, ThreadParameters) {
  struct Case {
    const char* model;
    const char* sandbox;
    const char* want_sandbox;
    bool has_model;
  };
  const Case cases[] = {
      {"m", " workspace-write ", "workspace-write", true},
      {"m", "Workspace-Write", "read-only", true},
      {"m", "", "read-only", true},
      {"  ", "danger-full-access", "danger-full-access", false},
  };
  for (const auto& c : cases) {
    Session s("", c.model, c.sandbox);
    ASSERT_TRUE(s.client);
    auto params = s.client->thread_params();
    EXPECT_EQ(params["sandbox"], c.want_sandbox) << c.sandbox;
    EXPECT_EQ(params.contains("model"), c.has_model) << c.model;
  }
}

TEST(AppServerThreads, IdShapes) {
  struct Case {
    const char* result;
    const char* want;  // nullptr: the missing-id error
  };
  const Case cases[] = {
      {R"("plain-id")", "plain-id"},
      {R"({"id":"top","thread":{"id":"inner"}})", "top"},
      {R"({"thread":{"threadId":"deep"}})", "deep"},
      {R"({"thread":{}})", nullptr},
      {"null", nullptr},
  };
  for (const auto& c : cases) {
    Session s(std::string("expect thread/start\nrespond {\"id\":$ID,\"result\":") + c.result + "}\n");
    ASSERT_TRUE(s.client);
    auto id = s.prepare(std::nullopt);
    if (c.want) EXPECT_EQ(id.value_or("<error>"), c.want) << c.result;
    else EXPECT_EQ(id ? *id : id.error().full(), "Codex app-server thread/start 未返回 thread id") << c.result;
  }
}

TEST(AppServerTurns, CollectsAnswersUntilResponseAndIdle) {
  Session s(
      "expect turn/start\n"
      "send {\"method\":\"turn/completed\",\"params\":{}}\n"
      "send {\"method\":\"item/completed\",\"params\":{\"item\":{\"type\":\"agentMessage\",\"text\":\"第一\"}}}\n"
      "send {\"id\":\"srv\",\"method\":\"item/tool/call\",\"params\":{}}\n"
      "read\n"
      "send {\"method\":\"item/completed\",\"params\":{\"item\":{\"type\":\"agentMessage\",\"text\":\" 第一 \"}}}\n"
      "send {\"id\":77,\"result\":{}}\n"
      "send {\"method\":\"item/completed\",\"params\":{\"item\":{\"type\":\"agentMessage\",\"content\":[{\"text\":\"a\"},{\"text\":\"b\"}]}}}\n"
      "respond {\"id\":$ID,\"result\":{\"turn\":{\"id\":\"turn-1\"}}}\n"
      "send {\"method\":\"item/completed\",\"params\":{\"item\":{\"type\":\"agentMessage\",\"text\":\"too late\"}}}\n");
  ASSERT_TRUE(s.client);
  auto result = s.turn("  keep blanks ");
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(result->text, "第一\n\na\nb");
  EXPECT_EQ(s.sent(0), json({{"id", 2}, {"jsonrpc", "2.0"}, {"method", "turn/start"},
                             {"params", {{"approvalPolicy", "never"},
                                         {"input", {{{"text", "  keep blanks "}, {"text_elements", json::array()}, {"type", "text"}}}},
                                         {"model", "gpt-test"}, {"threadId", "t-1"}}}}));
  EXPECT_EQ(s.sent(1)["result"]["success"], false);
}

TEST(AppServerTurns, IdleSignalsAndEmptyAnswer) {
  for (const char* idle : {R"({"method":"thread/status/changed","params":{"status":{"type":"idle"}}})",
                           R"({"method":"thread/status/changed","params":{"status":"idle"}})"}) {
    Session s(std::string("expect turn/start\nrespond {\"id\":$ID,\"result\":{\"turnId\":\"x\"}}\n") +
                  "send {\"method\":\"thread/status/changed\",\"params\":{\"status\":{\"type\":\"active\"}}}\n"
                  "send " + idle + "\n",
              "  ");
    ASSERT_TRUE(s.client);
    auto result = s.turn();
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_EQ(result->text, "");
    EXPECT_FALSE(s.sent(0)["params"].contains("model"));
  }
}

TEST(AppServerTurns, Failures) {
  struct Case {
    const char* steps;
    const char* error;
  };
  const Case cases[] = {
      {"send {\"method\":\"error\"}\n", "Codex app-server 返回未知错误"},
      {"send {\"method\":\"error\",\"params\":{\"error\":{\"message\":\"quota\"}}}\n", "quota"},
      {"respond {\"id\":$ID,\"error\":{\"code\":1,\"message\":\"bad\"}}\n", "Codex turn/start 失败：bad"},
      {"respond {\"id\":$ID,\"result\":{\"turn\":{}}}\n", "Codex turn/start 未返回 turn id"},
      {"send {\"method\":\"turn/completed\"}\nflood 3000 {\"method\":\"noise\"}\n", "等待 Codex 回复超时"},
  };
  for (const auto& c : cases) {
    Session s(std::string("expect turn/start\n") + c.steps, "m", "danger-full-access", 300ms);
    ASSERT_TRUE(s.client);
    auto result = s.turn();
    EXPECT_EQ(result ? std::string("ok") : result.error().full(), c.error) << c.steps;
  }
}

TEST(AppServerTurns, NothingArrivesWithinTheTimeLeft) {
  Session s("expect turn/start\nhang\n", "m", "danger-full-access", 200ms);
  ASSERT_TRUE(s.client);
  auto result = s.turn();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outer(), "等待 Codex app-server 响应超时");
}

}  // namespace
}  // namespace oxtaven::connect::app_server
