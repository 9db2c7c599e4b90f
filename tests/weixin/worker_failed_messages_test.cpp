// The real worker with the real Codex tool, in each shape of its npm launcher, through a run of
// failed or hung messages whose model leaves a command running: each failure ends what that
// command still ran (whatever Codex does with its commands when its input closes) and keeps what
// the model left in a session of its own before, which the WeChat stop then ends.
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/codex_cli.h"
#include "support/process_sweep.h"
#include "support/responses_stream.h"
#include "support/silent_server.h"
#include "weixin/worker/control_channel.h"
#include "weixin/worker_harness.h"

namespace oxtaven::connect::worker {
namespace {

using namespace std::chrono_literals;

// How many messages fail: OXTAVEN_TEST_FAILED_MESSAGES when set (20 by hand), else a count that
// keeps the suite's time (it meets both ways a message fails, several times each).
int failed_messages() {
  const char* set = std::getenv("OXTAVEN_TEST_FAILED_MESSAGES");
  const int count = set != nullptr ? std::atoi(set) : 0;
  return count > 0 ? count : 6;
}

// Every fifth message hangs past the turn's deadline; the others meet the relay's error.
bool hangs(int message) { return message % 5 == 3; }

std::string message_text(int message) { return "第" + std::to_string(message) + "条消息"; }

// The arguments of the sleeps that message `message`'s command runs: the command itself, its
// `set -m` job and its `setsid` server.
std::string sleep_of(int message, int which) { return std::to_string(40000 + message * 10 + which); }

std::string hung_command(int message) {
  const std::string quiet = " </dev/null >/dev/null 2>&1";
  return "set -m; /bin/sleep " + sleep_of(message, 1) + quiet + " & set +m; /usr/bin/setsid /bin/sleep " +
         sleep_of(message, 2) + quiet + " & exec /bin/sleep " + sleep_of(message, 0);
}

// What the first message's model leaves, and a failure must keep: a daemon (`setsid -f`) and a
// `set -m` job left in the session of a command that has ended.
constexpr const char* kKeptDaemon = "39998";
constexpr const char* kKeptJob = "39997";

const char* const kRelayError =
    R"({"error":{"message":"model refused","type":"invalid_request_error"}})";

// The model of each message: the first one's command leaves what is kept and is answered; every
// later one's command hangs, and then its turn meets the relay's error or never gets an answer,
// and the fallback meets the error. A request belongs to the latest message its body names (a
// resumed thread carries the earlier ones).
class Model {
 public:
  std::optional<std::string> answer(std::string_view body) {
    int message = -1;
    for (int i = 0; i <= 100; ++i)
      if (body.find(message_text(i)) != std::string_view::npos) message = i;
    // Whatever else Codex asks (no message in it) gets a plain answer.
    if (message < 0) return testing::http_reply("200 OK", "text/event-stream", testing::responses_answer_stream("好"));
    int asked = 0;
    {
      std::lock_guard lock(mutex_);
      asked = ++asked_[message];
    }
    const bool after_command = body.find("function_call_output") != std::string_view::npos;
    if (message == 0) {
      if (asked == 1)
        return testing::http_reply(
            "200 OK", "text/event-stream",
            testing::responses_command_stream(std::string("set -m; /bin/sleep ") + kKeptJob +
                                              " </dev/null >/dev/null 2>&1 & /usr/bin/setsid -f /bin/sleep " +
                                              kKeptDaemon + " </dev/null >/dev/null 2>&1"));
      return testing::http_reply("200 OK", "text/event-stream", testing::responses_answer_stream("已启动"));
    }
    if (asked == 1)
      return testing::http_reply("200 OK", "text/event-stream", testing::responses_command_stream(hung_command(message), 300));
    if (asked == 2 && after_command && hangs(message)) return std::nullopt;
    return testing::http_reply("400 Bad Request", "application/json", kRelayError);
  }

 private:
  std::mutex mutex_;
  std::map<int, int> asked_;
};

class FailedMessages : public ::testing::TestWithParam<testing::CodexLauncher> {};

TEST_P(FailedMessages, EachFailureEndsWhatTheHungCommandRanAndKeepsWhatWasLeftBefore) {
  Model model;
  testing::SilentServer server([&](std::string_view body) { return model.answer(body); });
  CommandingWorker cw;
  cw.world.play("handshake\n");
  // A turn deadline the first message keeps on a crowded machine, and the hung ones wait out.
  const auto codex = testing::codex_command(GetParam(), cw.world.home.path());
  ASSERT_TRUE(codex) << codex.error();
  cw.w.emplace(Worker::start(cw.world.home.path(), commanding_settings(cw.world, codex->program, server),
                             worker_copy(cw.folder),
                             ";child_stop_grace=300;codex_stop_grace=1000;turn_deadline=12000;exec_timeout=20000"));
  ASSERT_TRUE(wait_for_file(cw.folder / "endpoint.json"));
  auto count_replies = [&](std::string_view start) {
    std::size_t n = 0;
    for (const auto& text : cw.world.replies()) n += text.starts_with(start) ? 1 : 0;
    return n;
  };
  auto replied = [&](std::string_view start, std::size_t count) {
    for (const auto until = Clock::now() + 2min; Clock::now() < until; std::this_thread::sleep_for(20ms))
      if (count_replies(start) >= count) return true;
    return false;
  };
  ASSERT_TRUE(runs_within_a_minute(cw.folder)) << status_text(cw.folder);

  cw.world.ilink.inject_message(connect::loop_test::text_message(message_text(0), 1).dump());
  ASSERT_TRUE(replied("已启动", 1)) << codex->how << ": " << status_text(cw.folder);
  for (int i = 0; i < 500 && (running_with(cw.marker, kKeptDaemon) == 0 || running_with(cw.marker, kKeptJob) == 0); ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(running_with(cw.marker, kKeptDaemon), 1u) << codex->how;
  ASSERT_EQ(running_with(cw.marker, kKeptJob), 1u) << codex->how;

  const int messages = failed_messages();
  int left_behind = 0;
  for (int message = 1; message <= messages; ++message) {
    const std::string way = codex->how + ", message " + std::to_string(message) +
                            (hangs(message) ? " (turn past its deadline)" : " (relay error)");
    cw.world.ilink.inject_message(connect::loop_test::text_message(message_text(message), message + 1).dump());
    ASSERT_TRUE(replied("这次处理没有完成：", static_cast<std::size_t>(message))) << way << ": " << status_text(cw.folder);
    // The failure's stop is over before the user is told; a killed process may take a moment to go.
    std::size_t left = 0;
    for (int i = 0; i < 100; ++i) {
      left = 0;
      for (int which = 0; which < 3; ++which) left += running_with(cw.marker, sleep_of(message, which));
      if (left == 0) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(left, 0u) << way << ": what the hung command ran outlived the failure";
    left_behind += static_cast<int>(left);
    EXPECT_EQ(running_with(cw.marker, kKeptDaemon), 1u) << way << ": the daemon left before";
    EXPECT_EQ(running_with(cw.marker, kKeptJob), 1u) << way << ": the job left before";
    EXPECT_EQ(status_text(cw.folder).substr(0, 8), "running:") << way;
    if (left_behind > 2) break;  // it piles up: one more message tells nothing new
  }

  const pid_t worker = cw.w->child.pid();
  int zombies = zombie_children_of(worker);
  for (int i = 0; i < 100 && zombies > 0; ++i) {
    std::this_thread::sleep_for(20ms);
    zombies = zombie_children_of(worker);
  }
  EXPECT_EQ(zombies, 0) << codex->how << ": ended processes left unreaped";
  // The window's stop, with its own wait.
  EXPECT_TRUE(run_stop_and_wait(cw.folder, ControlTimings{})) << codex->how;
  EXPECT_EQ(cw.w->child.wait()->code(), 0) << codex->how;
  EXPECT_EQ(testing::marked_after(cw.marker, 10s), std::vector<pid_t>{}) << codex->how;
}

INSTANTIATE_TEST_SUITE_P(Launchers, FailedMessages, ::testing::ValuesIn(testing::kCodexLaunchers),
                         testing::CodexLauncherName{});

}  // namespace
}  // namespace oxtaven::connect::worker
