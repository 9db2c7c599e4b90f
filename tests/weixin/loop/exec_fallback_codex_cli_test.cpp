// The `exec` fallback of message processing with the real Codex command-line tool (installed by
// scripts/setup from tests/codex-cli, started through each shape of its npm launcher): the
// worker's Codex home points at a relay served by the test on 127.0.0.1, the work folder is not a git repository (as the user's home is not), and the
// app-server attempt fails, so the answer has to come through `codex exec`.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "account/transaction/relay_home_config.h"
#include "support/codex_cli.h"
#include "support/responses_stream.h"
#include "weixin/app_server/run_awaitable.h"
#include "weixin/loop/loop_world.h"
#include "weixin/loop/message_processing.h"

namespace oxtaven::connect {
namespace {

using namespace loop_test;

class ExecFallbackCodexCli : public ::testing::TestWithParam<testing::CodexLauncher> {};

TEST_P(ExecFallbackCodexCli, TheRealProgramAnswersWhenTheAppServerFails) {
  LoopWorld w;
  w.gateway.route("/v1/weixin/responses", {.status = 200,
                                           .body = testing::responses_answer_stream("来自 Codex exec 的回答"),
                                           .content_type = "text/event-stream"});
  const std::filesystem::path work = w.home / "work";
  std::filesystem::create_directories(work);
  const auto codex = testing::codex_command(GetParam(), w.home.path());
  ASSERT_TRUE(codex) << codex.error();
  auto settings = w.settings();
  settings.codexPath = codex->program.string();
  settings.workDir = work.string();
  const auto config = WeixinConnectConfig::normalized(WeixinConnectConfig::from_settings(settings));
  real_codex_config::RelayHomeConfig accounts;
  auto app = build_app_server_config(config, work, accounts);
  ASSERT_TRUE(app) << app.error().full();

  LoopTimings t = LoopWorld::timings();
  // No time for the handshake: the app-server attempt fails at its start.
  t.app_server.initialize = std::chrono::milliseconds(1);
  t.exec_timeout = std::chrono::minutes(2);
  auto client = weixin::WeixinClient::create(w.ilink.base_url(), settings.token, "", t.ilink);
  ASSERT_TRUE(client);
  auto message = weixin::read_ilink_record<weixin::WeixinMessage>(text_message("你好").dump());
  ASSERT_TRUE(message);

  boost::asio::io_context io;
  AppServerSlot slot;
  session_store::ConnectState state;
  StopFlag stop{false};
  auto done = testing::run_awaitable(
      io, process_weixin_message(*client, config, *app, slot, state, *message, "你好", stop, t));
  ASSERT_TRUE(done) << done.error().full();
  EXPECT_EQ(w.replies(), std::vector<std::string>{"来自 Codex exec 的回答"});
  EXPECT_FALSE(slot);
}

INSTANTIATE_TEST_SUITE_P(Launchers, ExecFallbackCodexCli, ::testing::ValuesIn(testing::kCodexLaunchers),
                         testing::CodexLauncherName{});

}  // namespace
}  // namespace oxtaven::connect
