// A `codex exec` run of the real Codex command-line tool, through its npm launcher (a Node script
// that runs the platform binary as its own child), against a Responses server that accepts and
// never answers: when the run is called off or times out, nothing of it is left running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "account/transaction/relay_home_config.h"
#include "support/process_sweep.h"
#include "support/scoped_env.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "weixin/app_server/app_server_client.h"
#include "weixin/codex_cli_path.h"

namespace oxtaven::connect::app_server {
namespace {

using namespace std::chrono_literals;

// What is left of a run is found by its own folder, which the run's command lines and
// environments name (the work folder, HOME, CODEX_HOME).
struct ExecRun {
  testing::TempDir home;
  testing::ScopedEnv env{"HOME", home.path().string()};
  ChainResult<AppServerConfig> config = std::unexpected(ChainError("not built"));

  explicit ExecRun(const testing::SilentServer& server) {
    std::filesystem::create_directories(home / "work");
    WeixinConnectSettings settings;
    settings.codexApiKey = "oxt_device_stop_test";
    settings.codexGatewayBaseUrl = server.base_url();
    settings.codexPath = testing::codex_cli_launcher().string();
    auto connect = WeixinConnectConfig::normalized(WeixinConnectConfig::from_settings(settings));
    real_codex_config::RelayHomeConfig accounts;
    config = build_app_server_config(connect, home / "work", accounts);
  }
  std::vector<pid_t> left_after(std::chrono::milliseconds limit) const {
    return testing::marked_after(home.path().string(), limit);
  }
};

// Waits until the server has taken a connection beyond `before` (Codex is up and asking), at most
// `limit`.
bool asked(const testing::SilentServer& server, int before, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (server.accepted() <= before) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class CodexCliStop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(testing::codex_cli_launcher()))
        << "run scripts/setup to install " << testing::codex_cli_launcher();
  }
  testing::ScopedEnv grace{"OXTAVEN_TEST_TIMINGS", "child_stop_grace=300"};
  testing::SilentServer server;
};

TEST_F(CodexCliStop, AStoppedExecLeavesNothingRunning) {
  for (int round = 0; round < 20; ++round) {
    ExecRun run(server);
    ASSERT_TRUE(run.config) << run.config.error().full();
    std::atomic<bool> stop{false};
    bool reached = false;
    const int before = server.accepted();
    std::thread stopper([&] {
      reached = asked(server, before, 60s);
      stop = true;
    });
    auto ran = CodexAppServer::run_exec(*run.config, "你好", 10min, &stop);
    stopper.join();
    ASSERT_TRUE(reached) << "Codex never reached the server (round " << round << ")";
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().full(), "Codex exec 已停止");
    EXPECT_EQ(run.left_after(2s), std::vector<pid_t>{}) << "round " << round;
  }
}

TEST_F(CodexCliStop, ATimedOutExecLeavesNothingRunning) {
  for (int round = 0; round < 2; ++round) {
    ExecRun run(server);
    ASSERT_TRUE(run.config) << run.config.error().full();
    // Usually Codex is asking the server by then; on a loaded machine it may still be starting,
    // which the stop has to cover just as well.
    auto ran = CodexAppServer::run_exec(*run.config, "你好", 3s, nullptr);
    ASSERT_FALSE(ran);
    EXPECT_NE(ran.error().full().find("Codex exec 处理超时"), std::string::npos) << ran.error().full();
    EXPECT_EQ(run.left_after(2s), std::vector<pid_t>{}) << "round " << round;
  }
}

}  // namespace
}  // namespace oxtaven::connect::app_server
