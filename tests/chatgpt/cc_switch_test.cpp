// CC Switch stop against real processes (copies of a program that ignores every polite signal),
// listed by the ps stand-in and killed by the real /bin/kill.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "base/process.h"
#include "chatgpt/cc_switch_process.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::cc_switch_process {
namespace {

using namespace std::chrono_literals;

// Only the deadline test shortens the timings; the others keep the production ones, since a
// loaded machine can take longer than a short deadline for one pass.
constexpr Timings kShort{.deadline = 400ms, .pause = 20ms};
constexpr std::string_view kStillRunning = "无法结束 CC Switch，请彻底退出后重试";

TEST(MacProcessPid, RecognisesCcSwitchLines) {
  struct Case {
    std::string_view line;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {"  4242 /Applications/CC Switch.app/Contents/MacOS/CC Switch", 4242},
      {"4242 /Applications/CC Switch.app/Contents/MacOS/cc-switch", 4242},
      {"\t+17\u3000/Users/a/Applications/My CC Switch.app/Contents/MacOS/CC Switch  ", 17},
      {"4294967295 /Applications/CC Switch.app/Contents/MacOS/CC Switch", 4294967295u},
      {"4294967296 /Applications/CC Switch.app/Contents/MacOS/CC Switch", std::nullopt},
      {"4242 /Applications/CC Switch.app/Contents/MacOS/CC Switch Helper", std::nullopt},
      {"4242 /Applications/CC Switch.app/Contents/MacOS/CC Switch (deleted)", std::nullopt},
      {"4242 /Applications/CC Switch.app/Contents/MacOS/cc-Switch", std::nullopt},
      {"4242 /Applications/CC Switcher.app/Contents/MacOS/CC Switch", std::nullopt},
      {"4242 /Applications/cc switch.app/Contents/MacOS/CC Switch", std::nullopt},
      {"4242 /opt/CC Switch/bin/CC Switch", std::nullopt},
      {"4242 CC Switch", std::nullopt},
      {"PID COMMAND", std::nullopt},
      {"-4242 /Applications/CC Switch.app/Contents/MacOS/CC Switch", std::nullopt},
      {"+ /Applications/CC Switch.app/Contents/MacOS/CC Switch", std::nullopt},
      {"4242x /Applications/CC Switch.app/Contents/MacOS/CC Switch", std::nullopt},
      {"4242", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mac_process_pid(c.line), c.pid) << c.line;
}

class CcSwitch : public ::testing::Test {
 protected:
  // Copies the stubborn program to `relative` under the test folder and starts it there.
  process::Child start_fake(const std::filesystem::path& relative) {
    auto exe = dir_ / relative;
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(testing::stubborn_process_program(), exe);
    ::chmod(exe.c_str(), 0755);
    auto child = process::spawn(process::Command(exe), {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
    EXPECT_TRUE(child) << child.error();
    return std::move(*child);
  }
  std::filesystem::path script(const std::string& name, const std::string& body) {
    auto path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  static bool running(process::Child& child) {
    auto status = child.try_wait();
    return status && !status->has_value();
  }
  static bool killed(process::Child& child) {
    auto status = child.wait();
    return status && status->signal() == SIGKILL;
  }

  testing::TempDir dir_;
  testing::ToolLog tool_log_{dir_ / "tools.log"};
  // Only this program's own stand-in processes, whatever other test programs run meanwhile.
  testing::ScopedEnv ps_scope_{"OXTAVEN_PS_PARENT", std::to_string(::getpid())};
  testing::StandInTools tools_;
};

TEST_F(CcSwitch, NothingRunningListsOnceAndKillsNothing) {
  tools_.replace(tools::Tool::Kill, script("kill", "echo \"kill $*\" >>\"$OXTAVEN_TOOL_LOG\"\nexec /bin/kill \"$@\""));
  auto other = start_fake("Other.app/Contents/MacOS/CC Switch");
  ASSERT_TRUE(stop_before_chatgpt_operation());
  EXPECT_EQ(tool_log_.text(), "ps -axo pid=,comm=\n");
  EXPECT_TRUE(running(other));
}

TEST_F(CcSwitch, KillsEveryCcSwitchProcessAndOnlyThose) {
  auto first = start_fake("Applications/CC Switch.app/Contents/MacOS/CC Switch");
  auto second = start_fake("home/Applications/CC Switch.app/Contents/MacOS/cc-switch");
  auto helper = start_fake("Applications/CC Switch.app/Contents/MacOS/CC Switch Helper");
  auto foreign = start_fake("Applications/Switch.app/Contents/MacOS/CC Switch");
  ASSERT_TRUE(running(first));
  ASSERT_EQ(running_processes(), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(first.pid()),
                                                             static_cast<std::uint32_t>(second.pid())}));

  auto started = std::chrono::steady_clock::now();
  auto stopped = stop_before_chatgpt_operation();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(killed(first));
  EXPECT_TRUE(killed(second));
  EXPECT_TRUE(running(helper));
  EXPECT_TRUE(running(foreign));
}

TEST_F(CcSwitch, ProcessWhoseExecutableWasDeletedIsNotCcSwitch) {
  auto fake = start_fake("Applications/CC Switch.app/Contents/MacOS/CC Switch");
  std::filesystem::remove(dir_ / "Applications/CC Switch.app/Contents/MacOS/CC Switch");
  ASSERT_TRUE(stop_before_chatgpt_operation());
  EXPECT_TRUE(running(fake));
}

TEST_F(CcSwitch, AnotherUsersProcessIsNeitherKilledNorWaitedFor) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  auto exe = dir_ / "Applications/CC Switch.app/Contents/MacOS/CC Switch";
  std::filesystem::create_directories(exe.parent_path());
  std::filesystem::copy_file(testing::stubborn_process_program(), exe);
  // The other user must be able to reach and run the copy.
  for (auto p = exe; p != dir_.path().parent_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
  std::string program = exe.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  auto exe_link = "/proc/" + std::to_string(pid) + "/exe";
  bool exec_done = false;
  for (int i = 0; i < 200 && !exec_done; ++i) {
    std::error_code ec;
    exec_done = std::filesystem::read_symlink(exe_link, ec) == exe;
    if (!exec_done) std::this_thread::sleep_for(10ms);
  }
  // ps shows every user's processes, so the line is there and only the owner check drops it.
  auto ps = process::run(process::Command(tools::path(tools::Tool::Ps)).args({"-axo", "pid=,comm="}));
  bool in_ps = ps && ps->out.find(std::to_string(pid) + " " + exe.string() + "\n") != std::string::npos;
  const Timings timings;  // the production deadline: an immediate answer must not wait it out
  auto before = std::chrono::steady_clock::now();
  auto stopped = stop_before_chatgpt_operation(timings);
  auto took = std::chrono::steady_clock::now() - before;
  bool alive = ::kill(pid, 0) == 0;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(exec_done);
  EXPECT_TRUE(in_ps);
  EXPECT_TRUE(stopped) << stopped.error();
  EXPECT_LT(took, timings.deadline);
  EXPECT_TRUE(alive);
}

TEST_F(CcSwitch, OwnProcessIsNeverListed) {
  // The ps stand-in's parent is this test program.
  tools_.replace(tools::Tool::Ps,
                 script("ps", "printf '%s /Applications/CC Switch.app/Contents/MacOS/CC Switch\\n' \"$PPID\""));
  EXPECT_EQ(running_processes(), std::vector<std::uint32_t>{});
}

TEST_F(CcSwitch, DeadlinePassesWhileItKeepsRunning) {
  tools_.replace(tools::Tool::Kill, script("kill", "exit 0"));  // a kill that never lands
  auto fake = start_fake("Applications/CC Switch.app/Contents/MacOS/CC Switch");
  auto started = std::chrono::steady_clock::now();
  auto stopped = stop_before_chatgpt_operation(kShort);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kStillRunning);
  EXPECT_GE(took, kShort.deadline);
  EXPECT_LT(took, kShort.deadline + 3s);
  EXPECT_TRUE(running(fake));
}

TEST_F(CcSwitch, FailedKill) {
  auto fake = start_fake("Applications/CC Switch.app/Contents/MacOS/CC Switch");
  {
    SCOPED_TRACE("the process is still there");
    tools::ScopedOverride refusing(tools::Tool::Kill, script("kill-refuses", "echo 'kill: Operation not permitted' >&2\nexit 1"));
    EXPECT_EQ(stop_before_chatgpt_operation().error(), kStillRunning);
  }
  {
    SCOPED_TRACE("the process has just gone");
    // Ends the process itself, waits until it has gone, then reports failure as a kill that came
    // too late would.
    tools::ScopedOverride late(
        tools::Tool::Kill,
        script("kill-late", "/bin/kill -9 \"$2\"\nwhile readlink \"/proc/$2/exe\" >/dev/null; do sleep 0.01; done\nexit 1"));
    auto stopped = stop_before_chatgpt_operation();
    EXPECT_TRUE(stopped) << stopped.error();
    EXPECT_TRUE(killed(fake));
  }
  auto again = start_fake("Applications/CC Switch.app/Contents/MacOS/cc-switch");
  tools::ScopedOverride missing(tools::Tool::Kill, dir_ / "no-kill");
  EXPECT_EQ(stop_before_chatgpt_operation().error(), "结束 CC Switch 失败: No such file or directory (os error 2)");
}

TEST_F(CcSwitch, ListingFailures) {
  {
    tools::ScopedOverride failing(tools::Tool::Ps, script("ps-fails", "echo 'ps: boom' >&2\nexit 1"));
    EXPECT_EQ(running_processes().error(), "检查 CC Switch 进程失败");
    EXPECT_EQ(stop_before_chatgpt_operation().error(), "检查 CC Switch 进程失败");
  }
  tools::ScopedOverride missing(tools::Tool::Ps, dir_ / "no-ps");
  EXPECT_EQ(stop_before_chatgpt_operation().error(), "检查 CC Switch 进程失败: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace oxtaven::cc_switch_process
