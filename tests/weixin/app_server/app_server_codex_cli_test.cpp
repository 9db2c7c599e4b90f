// Our client against the real Codex command-line tool (installed by scripts/setup from
// tests/codex-cli), started through each shape of its npm launcher: the handshake, thread starts
// and a refused resume in a worker Codex home that our own configuration points at a closed
// loopback relay, so nothing leaves the machine.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "account/transaction/relay_home_config.h"
#include "support/codex_cli.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "weixin/app_server/app_server_client.h"
#include "weixin/app_server/run_awaitable.h"

namespace oxtaven::connect::app_server {
namespace {

using namespace std::chrono_literals;

class AppServerCodexCli : public ::testing::TestWithParam<testing::CodexLauncher> {};

TEST_P(AppServerCodexCli, HandshakeAndThreadWithTheRealProgram) {

  testing::TempDir home;
  testing::ScopedEnv env("HOME", home.path().string());
  std::filesystem::create_directories(home / "work");
  const auto codex = testing::codex_command(GetParam(), home.path());
  ASSERT_TRUE(codex) << codex.error();

  WeixinConnectSettings settings;
  settings.codexApiKey = "oxt_device_wire_test";
  settings.codexGatewayBaseUrl = "http://127.0.0.1:9/v1";
  settings.codexPath = codex->program.string();
  auto connect = WeixinConnectConfig::normalized(WeixinConnectConfig::from_settings(settings));
  real_codex_config::RelayHomeConfig accounts;
  auto config = build_app_server_config(connect, home / "work", accounts);
  ASSERT_TRUE(config) << config.error().full();

  AppServerTimings timings;
  timings.initialize = 60s;
  timings.thread_request = 60s;
  boost::asio::io_context io;
  auto client = testing::run_awaitable(io, CodexAppServer::start(std::move(*config), timings));
  ASSERT_TRUE(client) << client.error().full();
  EXPECT_EQ(client->next_id(), 2u);

  auto thread = testing::run_awaitable(io, client->prepare_thread(std::nullopt));
  ASSERT_TRUE(thread) << thread.error().full();
  EXPECT_FALSE(thread->empty());

  // A thread without a turn is not stored yet, so resuming it is refused: the error reply of the
  // real program comes through as the request's error text, and the client stays usable.
  auto resumed = testing::run_awaitable(io, client->prepare_thread(*thread));
  ASSERT_FALSE(resumed);
  EXPECT_TRUE(resumed.error().full().starts_with("Codex app-server thread/resume 失败：")) << resumed.error().full();
  auto again = testing::run_awaitable(io, client->prepare_thread(std::nullopt));
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_NE(*again, *thread);
}

INSTANTIATE_TEST_SUITE_P(Launchers, AppServerCodexCli, ::testing::ValuesIn(testing::kCodexLaunchers),
                         testing::CodexLauncherName{});

}  // namespace
}  // namespace oxtaven::connect::app_server
