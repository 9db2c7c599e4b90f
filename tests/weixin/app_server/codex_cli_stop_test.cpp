// A `codex exec` run of the real Codex command-line tool, through each shape of its npm launcher
// (a launcher process with Codex as its child, or Codex in the launcher's place), against a
// Responses server that accepts and never answers: when the run is called off or times out,
// nothing of it is left running.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "account/transaction/relay_home_config.h"
#include "base/process.h"
#include "support/codex_cli.h"
#include "support/process_sweep.h"
#include "support/responses_stream.h"
#include "support/scoped_env.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "weixin/app_server/app_server_client.h"

namespace oxtaven::connect::app_server {
namespace {

using namespace std::chrono_literals;

// What is left of a run is found by its own folder, which the run's command lines and
// environments name (the work folder, HOME, CODEX_HOME).
struct ExecRun {
  testing::TempDir home;
  testing::ScopedEnv env{"HOME", home.path().string()};
  ChainResult<AppServerConfig> config = std::unexpected(ChainError("not built"));

  ExecRun(const testing::SilentServer& server, testing::CodexLauncher launcher, bool commanding = false) {
    std::filesystem::create_directories(home / "work");
    auto codex = testing::codex_command(launcher, home.path());
    if (!codex) {
      config = std::unexpected(ChainError(codex.error()));
      return;
    }
    WeixinConnectSettings settings;
    if (commanding) {
      // A model for which Codex offers its exec_command tool, and no sandbox around the command.
      settings.model = "gpt-5-codex";
      settings.sandbox = "danger-full-access";
    }
    settings.codexApiKey = "oxt_device_stop_test";
    settings.codexGatewayBaseUrl = server.base_url();
    settings.codexPath = codex->program.string();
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

class CodexCliStop : public ::testing::TestWithParam<testing::CodexLauncher> {
 protected:
  testing::ScopedEnv grace{"OXTAVEN_TEST_TIMINGS", "child_stop_grace=300"};
  testing::SilentServer server;
};

TEST_P(CodexCliStop, AStoppedExecLeavesNothingRunning) {
  for (int round = 0; round < 20; ++round) {
    ExecRun run(server, GetParam());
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

TEST_P(CodexCliStop, ATimedOutExecLeavesNothingRunning) {
  for (int round = 0; round < 2; ++round) {
    ExecRun run(server, GetParam());
    ASSERT_TRUE(run.config) << run.config.error().full();
    // Usually Codex is asking the server by then; on a loaded machine it may still be starting,
    // which the stop has to cover just as well.
    auto ran = CodexAppServer::run_exec(*run.config, "你好", 3s, nullptr);
    ASSERT_FALSE(ran);
    EXPECT_NE(ran.error().full().find("Codex exec 处理超时"), std::string::npos) << ran.error().full();
    EXPECT_EQ(run.left_after(2s), std::vector<pid_t>{}) << "round " << round;
  }
}

bool appears(const std::filesystem::path& marker, std::string_view comm, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (testing::processes_marked(marker.string(), comm).empty()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A model turn that really runs a command: the server asks for `sleep 300` through Codex's
// exec_command tool (Codex starts it in a session of its own) and never takes its result. However
// the run ends (called off; called off with Codex itself frozen, so that its own clean-up cannot
// run; timed out), nothing of it is left running.
class CodexCommandStop : public CodexCliStop {
 protected:
  testing::ScopedEnv graces{"OXTAVEN_TEST_TIMINGS", "child_stop_grace=300;codex_stop_grace=1000"};
  testing::SilentServer commanding{testing::responses_command_stream("/bin/sleep 300"), "function_call_output"};
};

TEST_P(CodexCommandStop, NoStopLeavesTheCommandRunning) {
  enum Way { CalledOff, CalledOffFrozen, TimedOut };
  // Each round starts a real Codex and waits for its command: four rounds of each way.
  for (int round = 0; round < 12; ++round) {
    const Way way = static_cast<Way>(round % 3);
    ExecRun run(commanding, GetParam(), true);
    ASSERT_TRUE(run.config) << run.config.error().full();
    std::atomic<bool> stop{false};
    bool ran_command = false;
    std::thread stopper([&] {
      ran_command = appears(run.home.path(), "sleep", 60s);
      if (way == CalledOffFrozen) {
        for (pid_t codex : testing::processes_marked(run.home.path().string(), "codex")) ::kill(codex, SIGSTOP);
      }
      if (way != TimedOut) stop = true;
    });
    auto ran = CodexAppServer::run_exec(*run.config, "你好", way == TimedOut ? 6s : 10min, &stop);
    stop = true;
    stopper.join();
    ASSERT_FALSE(ran) << "round " << round;
    if (way != TimedOut) {
      ASSERT_TRUE(ran_command) << "Codex never ran the command (round " << round << ")";
      EXPECT_EQ(ran.error().full(), "Codex exec 已停止") << "round " << round;
    } else {
      EXPECT_NE(ran.error().full().find("Codex exec 处理超时"), std::string::npos) << ran.error().full();
    }
    EXPECT_EQ(run.left_after(2s), std::vector<pid_t>{}) << "round " << round;
    testing::end_processes_marked(run.home.path().string());
  }
}

// In a program that keeps orphans (as the worker does), a called-off run also ends the daemon its
// model started: `setsid -f` forks, and the fork runs on in a session of its own while the command
// returns at once, handed to this program before any look has seen it.
int called_off_daemon_round(testing::CodexLauncher launcher) {
  if (!process::keep_orphans_of_children()) return 2;
  testing::SilentServer daemonizing{
      testing::responses_command_stream("/usr/bin/setsid -f /bin/sh -c '/bin/sleep 300 & exec /bin/sleep 300'"),
      "function_call_output"};
  ExecRun run(daemonizing, launcher, true);
  if (!run.config) return 3;
  std::atomic<bool> stop{false};
  bool ran_command = false;
  std::thread stopper([&] {
    for (int i = 0; i < 3000 && testing::processes_marked(run.home.path().string(), "sleep").size() < 2; ++i)
      std::this_thread::sleep_for(20ms);
    ran_command = testing::processes_marked(run.home.path().string(), "sleep").size() >= 2;
    stop = true;
  });
  auto ran = CodexAppServer::run_exec(*run.config, "你好", 10min, &stop);
  stopper.join();
  if (!ran_command) return 4;
  if (ran || ran.error().full() != "Codex exec 已停止") return 5;
  const bool clean = run.left_after(2s).empty();
  testing::end_processes_marked(run.home.path().string());
  return clean ? 0 : 6;
}

TEST_P(CodexCommandStop, ACalledOffRunInAProgramThatKeepsOrphansEndsWhatItsModelDaemonized) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 2: no orphans kept; 3: no config; 4: the command never ran; 5: not reported as called off;
  // 6: the daemon, or something else of the run, was left running.
  EXPECT_EXIT(std::exit(called_off_daemon_round(GetParam())), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Launchers, CodexCliStop, ::testing::ValuesIn(testing::kCodexLaunchers),
                         testing::CodexLauncherName{});
INSTANTIATE_TEST_SUITE_P(Launchers, CodexCommandStop, ::testing::ValuesIn(testing::kCodexLaunchers),
                         testing::CodexLauncherName{});

}  // namespace
}  // namespace oxtaven::connect::app_server
