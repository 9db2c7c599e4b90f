// The start command with this test binary as the worker (see fake_worker.h).
#include "weixin/commands/start_command.h"

#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <atomic>
#include <future>
#include <thread>

#include "base/encoding.h"
#include "base/file_lock.h"
#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "platform/process_list.h"
#include "weixin/commands/fake_worker.h"
#include "weixin/commands/status_commands.h"
#include "weixin/secret_mask.h"
#include "weixin/worker/supervisor.h"
#include "weixin/worker/worker_start.h"

#include "weixin/commands/commands_fixture.h"

namespace oxtaven::testing {
namespace {

class StartTest : public WeixinCommandsTest {
 protected:
  StartTest() {
    cli = script("codex", "echo ran >> '" + (root / "cli-runs").string() + "'; echo codex-cli 1.0");
    linked.token = "bot-token";
    linked.accountId = "bot@im.bot";
    linked.codexApiKey = "device-token";
    linked.codexPath = cli.string();
    linked.workDir = "/somewhere";
    linked.sandbox = "read-only";
  }

  std::vector<std::string> copies() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(connect::worker::worker_dir(), ec))
      if (e.path().filename().string().starts_with("worker-")) out.push_back(e.path().filename().string());
    return out;
  }
  bool cli_ran() const { return std::filesystem::exists(root / "cli-runs"); }

  std::filesystem::path cli;
  connect::WeixinConnectSettings linked;
  ScopedEnv log{"FAKE_WORKER_LOG", (root / "worker-settings.json").string()};
};

TEST_F(StartTest, ChecksComeBeforeTheProbeAndTheWorker) {
  struct Case {
    std::string name;
    std::function<void(connect::WeixinConnectSettings&)> change;
    std::string answer;
    bool probed;
  };
  const Case cases[] = {
      {"not signed in", [&](auto&) { sign_in(std::optional<std::string>()); }, "请先登录 Oxtaven，再连接微信。", false},
      {"empty key", [](auto& s) { s.codexApiKey = ""; }, "微信配置与当前 Oxtaven 登录账号不匹配，请重新打开微信连接。", false},
      {"blank bot token", [](auto& s) { s.token = "  "; }, "请先扫码登录微信。", false},
      {"folder as tool",
       [&](auto& s) { s.codexPath = root.path().string(); },
       "weixin_runtime_repair_required:codexCliInvalid:Codex CLI 文件无效，请重新安装 ChatGPT 后再试。", false},
  };
  for (const auto& c : cases) {
    sign_in(std::optional<std::string>("device-token"));
    auto s = linked;
    c.change(s);
    save(s);
    auto got = call("weixin_connect_start");
    EXPECT_FALSE(got.ok) << c.name;
    EXPECT_EQ(got.text, c.answer) << c.name;
    EXPECT_EQ(cli_ran(), c.probed) << c.name;
    EXPECT_TRUE(copies().empty()) << c.name;
  }
}

TEST_F(StartTest, SpawnsAWorkerThenAdoptsIt) {
  auto s = linked;
  s.codexPath = (root / "gone").string();  // the installed app's tool stands in
  s.codexGatewayBaseUrl = " " + connect::former_gateway_base_url() + "/ ";
  install_cli(cli);
  save(s);
  std::filesystem::create_directories(connect::worker::worker_dir());
  std::ofstream(connect::worker::worker_dir() / "worker-old") << "x";

  auto got = call("weixin_connect_start");
  ASSERT_TRUE(got.ok) << got;
  EXPECT_EQ(nlohmann::json::parse(got.text)["state"], "running");
  EXPECT_TRUE(stored().enabled);
  EXPECT_EQ(stored().codexGatewayBaseUrl, connect::account_gateway_base_url());
  auto given = connect::read_settings_json(
      std::string(std::istreambuf_iterator<char>(std::ifstream(root / "worker-settings.json").rdbuf()), {}));
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(given->workDir, (root / "home").string());
  EXPECT_EQ(given->sandbox, "danger-full-access");
  EXPECT_EQ(given->codexPath, cli.string());
  EXPECT_EQ(given->codexGatewayBaseUrl, connect::account_gateway_base_url());
  EXPECT_EQ(given->token, "bot-token");
  auto first = copies();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].size(), std::string("worker-").size() + 36);
  EXPECT_EQ(stored().workDir, "/somewhere");  // the file keeps its own values

  // A second start finds the running worker: nothing spawned, nothing removed.
  std::filesystem::remove(root / "worker-settings.json");
  got = call("weixin_connect_start");
  ASSERT_TRUE(got.ok) << got;
  EXPECT_EQ(copies(), first);
  EXPECT_FALSE(std::filesystem::exists(root / "worker-settings.json"));

  auto stopped = nlohmann::json::parse(call("weixin_connect_stop").text);
  EXPECT_EQ(stopped["state"], "stopping");
  EXPECT_FALSE(stored().enabled);
  EXPECT_TRUE(stop_worker());
}

TEST_F(StartTest, FailedStartsAreClassifiedAndStopTheWorker) {
  struct Case {
    std::string script;
    std::string answer;
  };
  const Case cases[] = {
      {"error:无法写入 auth.json", "weixin_runtime_error:configFailed:Oxtaven 配置没有完成，请检查登录和网络后重试。"},
      {"error:Permission denied", "weixin_runtime_repair_required:codexCliInvalid:Codex CLI 无法启动，请修复 ChatGPT 后再试。"},
      {"error:boom",
       "weixin_runtime_repair_required:appServerIncompatible:当前 ChatGPT 与微信连接不兼容，请更新或修复 ChatGPT 后再试。"},
      {"expired:微信登录已过期，请重新扫码", "weixin_runtime_error:weixinLoginExpired:微信登录已过期，请重新扫码"},
      {"exit", "weixin_runtime_error:runtimeUnavailable:微信后台进程启动失败，请重试。"},
  };
  save(linked);
  for (const auto& c : cases) {
    ScopedEnv behaviour("FAKE_WORKER_SCRIPT", c.script);
    auto got = call("weixin_connect_start");
    EXPECT_FALSE(got.ok) << c.script;
    EXPECT_EQ(got.text, c.answer) << c.script;
    EXPECT_FALSE(worker_lives()) << c.script;
    EXPECT_FALSE(stored().enabled) << c.script;
    EXPECT_TRUE(commands::weixin::runtime().with([](auto& slot) { return !slot; }).value());
  }
}

TEST_F(StartTest, AWorkerThatNeverRunsTimesOut) {
  save(linked);
  // A worker copy already starting holds the lock: the start watches it instead of spawning one.
  ScopedEnv behaviour("FAKE_WORKER_SCRIPT", "starting");
  auto copy = own_copy("worker-manual");
  auto child = process::spawn(process::Command(copy).arg(connect::worker::kWorkerFlag),
                              {process::Stdio::Pipe, process::Stdio::Null, process::Stdio::Null});
  ASSERT_TRUE(child) << child.error();
  auto input = connect::settings_to_compact_json(linked);
  ASSERT_EQ(process::write_quietly(child->stdin_pipe().get(), input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  child->stdin_pipe().reset();
  for (int i = 0; i < 3000 && state() != "starting"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(state(), "starting");

  ScopedEnv quick("OXTAVEN_TEST_TIMINGS", "start_deadline=500;" + std::string(kShortTimings));  // the first value counts
  EXPECT_EQ(call("weixin_connect_start").text,
            "weixin_runtime_error:appServerTimeout:Codex 运行环境初始化超时，请稍后重试。");
  EXPECT_TRUE(child->wait());
  EXPECT_FALSE(worker_lives());
  EXPECT_EQ(copies(), std::vector<std::string>{"worker-manual"});
}

TEST_F(StartTest, AStartThatGivesUpBeforeItsWorkerTookTheLockLeavesNoWorker) {
  save(linked);
  ScopedEnv late("FAKE_WORKER_LOCK_DELAY_MS", "1000");
  ScopedEnv quick("OXTAVEN_TEST_TIMINGS", "start_deadline=200;" + std::string(kShortTimings));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(call("weixin_connect_start").text,
            "weixin_runtime_error:appServerTimeout:Codex 运行环境初始化超时，请稍后重试。");
  // Well past the moment the worker would have taken the lock and started serving.
  std::this_thread::sleep_until(began + std::chrono::seconds(3));
  EXPECT_FALSE(worker_lives());
  EXPECT_EQ(state(), "stopped");
}

TEST_F(StartTest, AnEndpointWhosePortIsNotOurWorkersIsNeverAsked) {
  enum class Who { Plain, Nobody, CopyWithoutLock };
  struct Case {
    std::string name;
    Who who;
    bool lock_held;  // as while a worker of ours is still starting
  };
  const Case cases[] = {
      {"program of ours, no worker", Who::Plain, false},
      {"program of ours, worker starting", Who::Plain, true},
      {"another user's program, worker starting", Who::Nobody, true},
      {"worker copy holding no lock", Who::CopyWithoutLock, false},
  };
  save(linked);
  auto exe = platform::running_executable();
  ASSERT_TRUE(exe);
  for (const auto& c : cases) {
    if (c.who == Who::Nobody && ::geteuid() != 0) continue;  // only root can become another user
    process::Command command(*exe);
    if (c.who == Who::CopyWithoutLock) command = process::Command(own_copy("worker-stale"));
    command.arg(kForeignListenerFlag);
    if (c.who == Who::Nobody) command = as_nobody(command);
    auto foreign = Peer::start(command);
    ASSERT_TRUE(foreign) << c.name;
    const auto port = static_cast<std::uint16_t>(std::stoi(foreign->first_line));
    // The dead worker's endpoint names the port the other program now holds.
    ASSERT_TRUE(connect::write_private_file_atomic(connect::worker::worker_dir() / "endpoint.json",
                                                   connect::worker::endpoint_to_json({port, uuid_v4()})));
    std::optional<FileLock> held;
    if (c.lock_held) held.emplace(std::move(*connect::worker::lock(connect::worker::worker_dir())));
    const std::string quick_timings = "start_deadline=300;stop_deadline=300;" + std::string(kShortTimings);
    ScopedEnv quick("OXTAVEN_TEST_TIMINGS", c.lock_held ? quick_timings : std::string(kShortTimings));
    auto got = call("weixin_connect_start");
    if (c.lock_held) {
      // Nothing of ours answers, so the start gives up as with a worker that never runs.
      EXPECT_EQ(got.text, "weixin_runtime_error:runtimeUnavailable:微信连接尚未停止，请稍后重试。") << c.name;
      EXPECT_EQ(state(), "stopped") << c.name;  // the other program's "running" is not shown
      held.reset();
    } else {
      // A fresh worker of ours runs.
      ASSERT_TRUE(got.ok) << c.name << ": " << got;
      EXPECT_EQ(nlohmann::json::parse(got.text)["state"], "running") << c.name;
      EXPECT_TRUE(worker_lives()) << c.name;
      EXPECT_NE(connect::worker::read_endpoint(connect::worker::worker_dir())->port, port) << c.name;
      EXPECT_TRUE(stop_worker()) << c.name;
    }
    // Neither the start nor the stops nor the status sent it anything: no secret, no digest.
    EXPECT_EQ(foreign->finish(), "") << c.name;
  }
}

TEST_F(StartTest, StopDuringTheStartCancelsItAndASecondStartIsRefused) {
  // A tool whose version check answers only when the test lets it.
  const auto checking = root / "checking", answer = root / "answer";
  const auto slow_cli = script("slow-codex", "touch '" + checking.string() + "'; while [ ! -e '" + answer.string() +
                                                 "' ]; do sleep 0.01; done; echo codex-cli 1.0");
  ScopedEnv patient("OXTAVEN_TEST_TIMINGS", "cli_version_timeout=60000;" + std::string(kShortTimings));
  for (bool in_check : {true, false}) {
    const char* phase = in_check ? "stopped while the tool is checked" : "stopped while the worker starts";
    // A worker spawned after a lost stop would report running at once and be committed.
    ScopedEnv behaviour("FAKE_WORKER_SCRIPT", in_check ? "running" : "starting");
    auto s = linked;
    s.enabled = true;
    if (in_check) s.codexPath = slow_cli.string();
    save(s);
    auto pending = harness.start("weixin_connect_start");
    if (in_check) {
      // The start has not taken the runtime slot yet: the stop finds nothing to cancel.
      for (int i = 0; i < 3000 && !std::filesystem::exists(checking); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(std::filesystem::exists(checking)) << phase;
    } else {
      for (int i = 0; i < 3000 && state() != "starting"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(state(), "starting") << phase;
      EXPECT_EQ(call("weixin_connect_start").text, "微信连接正在停止，请稍候再试。") << phase;
    }

    call("weixin_connect_stop");
    std::ofstream(answer).close();
    auto got = DispatcherHarness::wait(pending);
    EXPECT_EQ(got.text, "weixin_runtime_error:cancelled:微信连接已停止。") << phase;
    EXPECT_FALSE(worker_lives()) << phase;
    EXPECT_FALSE(stored().enabled) << phase;
    EXPECT_EQ(state(), "stopped") << phase;
    if (in_check) {
      EXPECT_TRUE(copies().empty()) << phase;  // nothing was spawned
    }
  }
}

TEST_F(StartTest, AStartSentWhileAStopIsUnderWayNeverOutrunsIt) {
  // The stop is held after the worker was asked to go and before `enabled` is cleared: a start
  // that went ahead now would spawn a worker and enable the settings, and the stop would then
  // clear them with that worker running.
  struct Case {
    const char* name;
    std::string timings;
    bool waits;  // else the stop outlasts the start's patience and the start is refused
  };
  const Case cases[] = {
      {"the start waits for the stop", kShortTimings, true},
      {"the start is refused", "stop_wait=300;" + std::string(kShortTimings), false},
  };
  const auto answered_within = [](const std::shared_ptr<DispatcherHarness::Pending>& pending, auto time) {
    std::unique_lock lock(pending->mutex);
    return pending->cv.wait_for(lock, time, [&] { return pending->outcome.answers > 0; });
  };
  for (const auto& c : cases) {
    ScopedEnv patience("OXTAVEN_TEST_TIMINGS", c.timings);
    save(linked);
    ASSERT_TRUE(call("weixin_connect_start").ok) << c.name;
    ASSERT_TRUE(stored().enabled) << c.name;

    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<bool> armed{true};
    commands::weixin::set_after_worker_stop_hook([&, released] {
      if (!armed.exchange(false)) return;
      entered.set_value();
      released.wait();
    });
    auto stopping = harness.start("weixin_connect_stop");
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name;
    auto starting = harness.start("weixin_connect_start");
    // Time enough for a start that does not wait to spawn its worker and commit.
    const bool early = answered_within(starting, std::chrono::milliseconds(c.waits ? 2000 : 20000));
    release.set_value();
    EXPECT_TRUE(DispatcherHarness::wait(stopping).ok) << c.name;
    auto started = DispatcherHarness::wait(starting);
    commands::weixin::set_after_worker_stop_hook({});

    if (c.waits) {
      EXPECT_FALSE(early) << c.name << ": " << started;
      ASSERT_TRUE(started.ok) << c.name << ": " << started;
      EXPECT_EQ(nlohmann::json::parse(started.text)["state"], "running") << c.name;
    } else {
      EXPECT_TRUE(early) << c.name;
      EXPECT_EQ(started.text, "微信连接正在停止，请稍候再试。") << c.name;
    }
    // Either running with `enabled` set, or stopped with it cleared.
    for (int i = 0; i < 400 && worker_lives() != c.waits; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(worker_lives(), c.waits) << c.name;
    EXPECT_EQ(stored().enabled, c.waits) << c.name;
    EXPECT_TRUE(stop_worker()) << c.name;
  }
}

TEST_F(StartTest, AWorkerOfAnotherAccountIsNotAdopted) {
  save(linked);
  ASSERT_TRUE(call("weixin_connect_start").ok);
  sign_in(std::optional<std::string>("other-token"));
  auto s = linked;
  s.codexApiKey = "other-token";
  save(s);
  EXPECT_EQ(call("weixin_connect_start").text,
            "weixin_runtime_error:accountMismatch:微信连接属于其他 Oxtaven 账号，请先停止连接。");
  EXPECT_FALSE(worker_lives());
}

// The final error is cut to what a status may show; the cut keeps the chain's two ends, so a cause
// named after a long standard error tail still decides the advice.
TEST(StartFailureText, ACauseAfterALongStandardErrorTailStillDecidesTheAdvice) {
  const std::string tail(8 * 16000, 'y');
  struct Case {
    std::string cause;
    std::string code;
  };
  const Case cases[] = {{"request timed out", "appServerTimeout"},
                        {"codex: permission denied", "codexCliInvalid"},
                        {"exit status 3", "appServerIncompatible"}};
  for (const auto& c : cases) {
    const ChainError chain = ChainError(c.cause).context("Codex app-server 输出：" + tail).context("启动失败 bot-token");
    const std::string shown = connect::redacted_chain(chain, "bot-token", "device-token");
    EXPECT_EQ(char_count(shown), connect::kShownTextChars) << c.cause;
    EXPECT_TRUE(shown.starts_with("启动失败 [redacted]: Codex app-server 输出：y")) << c.cause;
    EXPECT_TRUE(shown.ends_with("y: " + c.cause)) << c.cause;
    EXPECT_EQ(commands::weixin::classify_app_server_error(ChainError(shown)).code, c.code) << c.cause;
  }
}

}  // namespace
}  // namespace oxtaven::testing

#ifdef OXTAVEN_PROGRAM
namespace oxtaven::testing {
namespace {

// The commands with the real program as the worker they start.
class RealWorkerTest : public StartTest {
 protected:
  app::CommandBodies real_bodies() {
    auto s = services();
    s.current_executable = []() -> Result<std::filesystem::path> { return std::filesystem::path(OXTAVEN_PROGRAM); };
    app::CommandBodies b;
    app::wire_weixin_commands(b, s);
    return b;
  }
  // Names that never resolve: whatever the worker tries, no traffic leaves the machine.
  connect::WeixinConnectSettings offline() const {
    auto settings = linked;
    settings.baseUrl = "https://ilink.invalid";
    settings.codexGatewayBaseUrl = "https://gateway.invalid/v1";
    return settings;
  }

  DispatcherHarness real{real_bodies()};
  ScopedEnv hold{"OXTAVEN_TEST_TIMINGS", "final_hold=60000;" + std::string(kShortTimings)};
};

// The real program as the worker: it takes the settings on standard input and answers on its
// channel; whatever keeps its Codex side from running, the start reports it as a runtime error
// and stops the worker.
TEST_F(RealWorkerTest, TheRealProgramAsTheWorker) {
  save(offline());
  auto got = real.call("weixin_connect_start");
  if (got.ok) {
    EXPECT_EQ(nlohmann::json::parse(got.text)["state"], "running");
    EXPECT_TRUE(stop_worker());
  } else {
    EXPECT_TRUE(got.text.starts_with("weixin_runtime_")) << got.text;
  }
  EXPECT_FALSE(worker_lives());
  EXPECT_EQ(copies().size(), 1u);
}

// A Codex whose app-server cannot start gets the repair advice however much it wrote on its
// standard error: the worker's final status, which carries the last lines of it, still fits in
// a reply the window reads.
TEST_F(RealWorkerTest, AnAppServerThatCannotStartAsksForRepairWhateverItsStandardErrorHolds) {
  struct Case {
    std::string name;
    int line_bytes;
  };
  const Case cases[] = {{"short lines", 10}, {"8 lines of 16,000 bytes", 16000}};
  for (const auto& c : cases) {
    auto settings = offline();
    settings.codexPath = script("codex-" + std::to_string(c.line_bytes),
                                "if [ \"$1\" = --version ]; then echo codex-cli 1.0; exit 0; fi\n"
                                "line=$(head -c " + std::to_string(c.line_bytes) + " /dev/zero | tr '\\0' y)\n"
                                "for i in 1 2 3 4 5 6 7 8; do echo \"$i$line\" >&2; done\n"
                                "exit 3")
                              .string();
    save(settings);
    auto got = real.call("weixin_connect_start");
    EXPECT_FALSE(got.ok) << c.name;
    EXPECT_EQ(got.text,
              "weixin_runtime_repair_required:appServerIncompatible:当前 ChatGPT 与微信连接不兼容，请更新或修复 ChatGPT 后再试。")
        << c.name;
    EXPECT_FALSE(worker_lives()) << c.name;
  }
}

}  // namespace
}  // namespace oxtaven::testing
#endif
