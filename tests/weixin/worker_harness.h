#pragma once
// The real program in worker mode, for the tests that drive it: its start with settings on its
// input, its folder and status, and a worker whose real Codex runs a command the model asked for.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/process.h"
#include "support/codex_cli.h"
#include "support/process_sweep.h"
#include "support/silent_server.h"
#include "weixin/loop/loop_world.h"
#include "weixin/settings.h"
#include "weixin/worker/control_channel.h"

namespace oxtaven::connect::worker {

using Clock = std::chrono::steady_clock;

inline ControlTimings fast() {
  ControlTimings t;
  t.io = std::chrono::milliseconds(300);
  t.idle_poll = std::chrono::milliseconds(5);
  t.stop_deadline = std::chrono::milliseconds(600);
  t.stop_step = std::chrono::milliseconds(20);
  return t;
}

inline Status run_stop_and_wait(const std::filesystem::path& folder, ControlTimings t) {
  boost::asio::io_context io;
  auto f = boost::asio::co_spawn(io, stop_and_wait(folder, t), boost::asio::use_future);
  io.run();
  return f.get();
}

// The world's settings for a worker whose real Codex (`codex`) talks to `server` with a model for
// which Codex offers its exec_command tool, and no sandbox around the command.
inline WeixinConnectSettings commanding_settings(const connect::loop_test::LoopWorld& world,
                                                 const std::filesystem::path& codex,
                                                 const testing::SilentServer& server) {
  auto settings = world.settings();
  settings.codexPath = codex.string();
  settings.codexGatewayBaseUrl = server.base_url();
  settings.model = "gpt-5-codex";
  settings.sandbox = "danger-full-access";
  return settings;
}

// The real program in worker mode.
inline const char* const kProgram = OXTAVEN_PROGRAM;

struct Worker {
  process::Child child;
  static Worker start(const std::filesystem::path& home, const WeixinConnectSettings& settings,
                      const std::filesystem::path& program = kProgram, const std::string& more_timings = "") {
    process::Command cmd(program);
    cmd.arg("--oxtaven-weixin-worker-v1").env("HOME", home.string());
    // The supervisor's final hold keeps the worker reachable for the test's requests.
    cmd.env("OXTAVEN_TEST_TIMINGS",
            "final_hold=60000;chunk_pause=1;loop_stop_check=10;supervisor_stop_check=10" + more_timings);
    auto child = process::spawn(cmd, {process::Stdio::Pipe, process::Stdio::Null, process::Stdio::Null});
    EXPECT_TRUE(child.has_value());
    // A pipe, not a socket: socket_io's send() would fail on it with ENOTSOCK and the worker
    // would read an empty input.
    const std::string input = settings_to_compact_json(settings);
    std::string_view rest = input;
    while (!rest.empty()) {
      ssize_t n = process::write_quietly(child->stdin_pipe().get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      EXPECT_GT(n, 0) << "writing the worker's settings failed";
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    child->stdin_pipe().reset();
    return Worker{std::move(*child)};
  }
};

inline WeixinConnectSettings ready_settings(const std::filesystem::path& work) {
  WeixinConnectSettings s;
  s.token = "bot-token";
  s.codexApiKey = "device-key";
  s.accountId = "acc@im.bot";
  s.workDir = work.string();
  return s;
}

inline std::filesystem::path worker_folder(const std::filesystem::path& home) {
  return home / "Library/Application Support/Oxtaven/weixin-worker";
}

// The worker's status line for a failure message; the request's own error when it failed.
inline std::string status_text(const std::filesystem::path& folder) {
  auto r = request_at(folder, "status", "");
  return r ? r->status.state + ": " + r->status.message : "no status: " + r.error().full();
}

// Whether the worker of `folder` says it runs within a minute.
inline bool runs_within_a_minute(const std::filesystem::path& folder) {
  for (const auto until = Clock::now() + std::chrono::minutes(1);; std::this_thread::sleep_for(std::chrono::milliseconds(25))) {
    auto r = request_at(folder, "status", "");
    if (r && r->status.state == "running") return true;
    if (Clock::now() >= until) return false;
  }
}

// A worker copy in its folder, as a start runs it: the only process the window's stop asks or
// signals.
inline std::filesystem::path worker_copy(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto copy = folder / ("worker-" + uuid_v4());
  std::filesystem::copy_file(kProgram, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  return copy;
}

inline bool wait_for_file(const std::filesystem::path& p) {
  for (int i = 0; i < 2400 && !std::filesystem::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return std::filesystem::exists(p);
}

// A worker whose Codex (the real tool, in the launcher's shape that `start` is given) is given, in
// its first turn, the command `command` to run through its exec_command tool; the server never
// takes the result, so the turn is still under way while the test looks.
struct CommandingWorker {
  connect::loop_test::LoopWorld world;
  std::filesystem::path folder = worker_folder(world.home.path());
  std::string marker = world.home.path().string();
  std::optional<Worker> w;

  void start(testing::CodexLauncher launcher, const testing::SilentServer& server,
             const std::string& more_timings = "", const std::filesystem::path& program = kProgram) {
    world.play("handshake\n");
    const auto codex = testing::codex_command(launcher, world.home.path());
    ASSERT_TRUE(codex) << codex.error();
    w.emplace(Worker::start(world.home.path(), commanding_settings(world, codex->program, server), program,
                            ";child_stop_grace=300;codex_stop_grace=1000" + more_timings));
    ASSERT_TRUE(wait_for_file(folder / "endpoint.json"));
    ASSERT_TRUE(runs_within_a_minute(folder)) << status_text(folder);
    world.ilink.inject_message(connect::loop_test::text_message("你好").dump());
  }
  // Waits up to a minute for `count` running processes named `comm` that Codex's command left.
  // The look that saw them decides: what ran only briefly may have ended by the next one. A look
  // reads the whole process table, which a crowded machine makes slow: the wait is one of time.
  bool ran(std::string_view comm, std::size_t count = 1) {
    for (const auto until = Clock::now() + std::chrono::minutes(1); Clock::now() < until;) {
      if (testing::processes_marked(marker, comm).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~CommandingWorker() { testing::end_processes_marked(marker); }
};

// The running processes of `marker` one of whose arguments is `argument`.
inline std::size_t running_with(const std::string& marker, const std::string& argument) {
  std::size_t count = 0;
  for (pid_t pid : testing::processes_marked(marker))
    if (('\0' + testing::read_proc_file(pid, "cmdline")).find('\0' + argument + '\0') != std::string::npos) ++count;
  return count;
}

// The ended children of `pid` not reaped yet.
inline int zombie_children_of(pid_t pid) {
  int count = 0;
  for (pid_t p : testing::proc_pids()) {
    const std::string stat = testing::read_proc_file(p, "stat");
    const auto at = stat.rfind(") ");
    if (at == std::string::npos || stat.compare(at + 2, 1, "Z") != 0) continue;
    if (std::atoi(stat.c_str() + at + 4) == pid) ++count;
  }
  return count;
}

}  // namespace oxtaven::connect::worker
