#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "support/process_sweep.h"

namespace oxtaven::process {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

Command sh(std::string script) {
  Command c("/bin/sh");
  c.arg("-c").arg(std::move(script));
  return c;
}

RunOptions with_timeout(std::chrono::milliseconds limit) {
  RunOptions o;
  o.timeout = limit;
  return o;
}

// /proc/<pid> exists for a running process and for a zombie alike, so its absence means reaped.
bool proc_entry_exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// No child of this test process is left, running or unreaped.
void expect_no_children() {
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A short grace for the stops of run(), as the test timings give it.
struct ScopedGrace {
  ScopedGrace() { ::setenv("OXTAVEN_TEST_TIMINGS", "child_stop_grace=200", 1); }
  ~ScopedGrace() { ::unsetenv("OXTAVEN_TEST_TIMINGS"); }
};

bool eventually(const auto& condition, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(ProcessRun, DrainsLargeOutputOnBothStreamsWithoutDeadlock) {
  // Filling stderr first would block a runner that reads stdout to its end before stderr.
  auto r = run(sh("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; head -c 1000 /dev/zero >&2"),
               with_timeout(30s));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->out.size(), 2000000u);
  EXPECT_EQ(r->err.size(), 3001000u);
  expect_no_children();
}

TEST(ProcessRun, FeedsInputWhileDrainingOutput) {
  std::string input;
  for (int i = 0; input.size() < 1500000; ++i) input += std::to_string(i) + "\n";
  RunOptions o = with_timeout(30s);
  o.in = Stdio::Pipe;
  o.input = input;
  // The child writes far more than a pipe holds before it reads a byte of its input.
  auto r = run(sh("head -c 1000000 /dev/zero; cat"), o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->timed_out);
  ASSERT_EQ(r->out.size(), 1000000 + input.size());
  EXPECT_EQ(r->out.substr(1000000), input);
}

TEST(ProcessRun, ChildThatNeverReadsItsInputDoesNotHurtTheRunner) {
  RunOptions o = with_timeout(30s);
  o.in = Stdio::Pipe;
  o.input = std::string(4 << 20, 'x');
  auto r = run(sh("echo done"), o);  // exits with the input unread: writes then fail with EPIPE
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->out, "done\n");
}

TEST(ProcessRun, StandardInputIsTheNullDeviceByDefault) {
  auto r = run(sh("readlink /proc/$$/fd/0; cat"), with_timeout(30s));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "/dev/null\n");
}

TEST(ProcessRun, TimeOutStopsAndReapsTheChild) {
  auto start = std::chrono::steady_clock::now();
  auto r = run(sh("echo started; exec sleep 30"), with_timeout(300ms));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->out, "started\n");
  EXPECT_EQ(r->status.display(), "signal: 15 (SIGTERM)");
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 10s);
  expect_no_children();
}

TEST(ProcessRun, TimeOutAlsoCoversAChildThatClosedItsOutputButRuns) {
  auto r = run(sh("exec >&- 2>&-; exec sleep 30"), with_timeout(300ms));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->status.signal(), SIGTERM);
  expect_no_children();
}

TEST(ProcessRun, CancelFlagStopsAndReapsTheChild) {
  // Both while the child holds its output open and after it closed it but still runs.
  for (const char* script : {"echo started; exec sleep 30", "exec >&- 2>&-; exec sleep 30"}) {
    std::atomic<bool> cancel{false};
    RunOptions options;
    options.cancel = &cancel;
    std::thread setter([&] {
      std::this_thread::sleep_for(300ms);
      cancel = true;
    });
    auto start = std::chrono::steady_clock::now();
    auto r = run(sh(script), options);
    auto took = std::chrono::steady_clock::now() - start;
    setter.join();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->cancelled) << script;
    EXPECT_FALSE(r->timed_out) << script;
    EXPECT_EQ(r->status.signal(), SIGTERM) << script;
    EXPECT_LT(took, 5s) << script;
    expect_no_children();
  }
  // A flag that stays clear changes nothing.
  std::atomic<bool> clear{false};
  RunOptions options;
  options.cancel = &clear;
  auto r = run(sh("echo ok"), options);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->cancelled);
  EXPECT_EQ(r->out, "ok\n");
  EXPECT_TRUE(r->status.success());
}

TEST(ProcessRun, TimeOutHoldsForAChildThatNeverFallsSilentOrThatLeftItsOutputHeld) {
  ScopedGrace grace;
  // Output without a pause: the deadline still ends the run. (The call-off, far later, only keeps
  // a broken runner from hanging the test.)
  std::atomic<bool> cancel{false};
  std::thread late([&] {
    for (int i = 0; i < 50 && !cancel; ++i) std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  RunOptions options = with_timeout(500ms);
  options.cancel = &cancel;
  auto chatty = run(sh("while :; do echo x; done"), options);
  cancel = true;
  late.join();
  ASSERT_TRUE(chatty) << chatty.error();
  EXPECT_TRUE(chatty->timed_out);
  EXPECT_FALSE(chatty->cancelled);
  EXPECT_FALSE(chatty->succeeded());

  // The tool exited with 0 but what it started held its output past the deadline: a failure.
  auto held = run(sh("/bin/sleep 30 & exit 0"), with_timeout(300ms));
  ASSERT_TRUE(held) << held.error();
  EXPECT_TRUE(held->timed_out);
  EXPECT_FALSE(held->succeeded());
  expect_no_children();
}

TEST(ProcessRun, FinishesBeforeItsTimeOut) {
  auto r = run(sh("echo ok; exit 4"), with_timeout(30s));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->status.code(), 4);
  EXPECT_EQ(r->out, "ok\n");
}

TEST(ProcessRun, OutputLimitStopsReadingOneBytePastItAndEndsTheChild) {
  struct Case {
    const char* script;
    std::size_t limit;
    std::size_t kept;
    bool exceeded;
  };
  const Case cases[] = {
      {"exec yes", 100000, 100001, true},                          // endless output
      {"head -c 5000 /dev/zero", 5000, 5000, false},              // exactly the limit
      {"head -c 5000 /dev/zero >&2; exec sleep 30", 10, 11, true},  // the limit holds per stream
  };
  for (const auto& c : cases) {
    RunOptions o;
    o.output_limit = c.limit;
    auto r = run(sh(c.script), o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->limit_exceeded, c.exceeded) << c.script;
    EXPECT_EQ(r->out.size() + r->err.size(), c.kept) << c.script;
    EXPECT_LE(r->out.capacity(), std::max<std::size_t>(c.limit + 1, 15)) << c.script;
    if (c.exceeded) EXPECT_EQ(r->status.signal(), SIGTERM) << c.script;
  }
  expect_no_children();
}

TEST(ExitStatus, DisplaysLikeTheSystem) {
  struct Case {
    int raw;
    const char* text;
  };
  const Case cases[] = {
      {0x0000, "exit status: 0"},
      {0x0100, "exit status: 1"},
      {0xff00, "exit status: 255"},
      {0x0009, "signal: 9 (SIGKILL)"},
      {0x000f, "signal: 15 (SIGTERM)"},
      {0x008b, "signal: 11 (SIGSEGV) (core dumped)"},
      {0x0023, "signal: 35"},  // a real-time signal has no name
  };
  for (const auto& c : cases) EXPECT_EQ(ExitStatus(c.raw).display(), c.text) << c.raw;
  EXPECT_TRUE(ExitStatus(0).success());
  EXPECT_FALSE(ExitStatus(0x0009).success());
}

TEST(ExitStatus, ReportsRealExitsAndSignals) {
  struct Case {
    const char* script;
    const char* text;
  };
  const Case cases[] = {
      {"exit 0", "exit status: 0"},
      {"exit 3", "exit status: 3"},
      {"kill -TERM $$", "signal: 15 (SIGTERM)"},
      {"kill -KILL $$", "signal: 9 (SIGKILL)"},
  };
  for (const auto& c : cases) {
    auto r = run(sh(c.script));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status.display(), c.text) << c.script;
  }
}

TEST(ProcessSpawn, StartFailuresGiveTheSystemsTextOrARefusal) {
  auto dir = fs::path(::testing::TempDir()) / ("process_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto not_executable = dir / "plain";
  std::ofstream(not_executable) << "#!/bin/sh\necho hi\n";
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);

  struct Case {
    Command command;
    std::string text;
  };
  const Case cases[] = {
      {Command("/nonexistent/tool"), "No such file or directory (os error 2)"},
      {Command(not_executable), "Permission denied (os error 13)"},
      {Command("/bin/true").current_dir("/nonexistent-folder"), "No such file or directory (os error 2)"},
      {Command("sh"), "程序路径不是绝对路径: sh"},
      {Command("bin/sh"), "程序路径不是绝对路径: bin/sh"},
      {Command("/bin/echo").arg(std::string("a\0b", 3)), "nul byte found in provided data"},
  };
  for (const auto& c : cases) {
    auto r = run(c.command);
    ASSERT_FALSE(r) << c.command.program();
    EXPECT_EQ(r.error(), c.text) << c.command.program();
    auto child = spawn(c.command);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), c.text);
  }
  expect_no_children();
  fs::remove_all(dir);
}

TEST(ProcessSpawn, ChildInheritsOnlyTheStandardStreams) {
  // Descriptors opened without close-on-exec, as a careless library might.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::dup2(leaked, 57), 57);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);

  for (Stdio mode : {Stdio::Null, Stdio::Pipe}) {
    RunOptions o;
    o.in = mode;
    o.input = "x";
    auto r = run(sh("ls /proc/$$/fd"), o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "0\n1\n2\n");
  }
  ::close(leaked);
  ::close(57);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(ProcessSpawn, CommandShapesArgumentsEnvironmentAndFolder) {
  ::setenv("OXTAVEN_PROCESS_TEST_KEEP", "kept", 1);
  ::setenv("OXTAVEN_PROCESS_TEST_DROP", "dropped", 1);
  Command c = sh(R"(printf '%s|' "$@" "$PWD" "$OXTAVEN_PROCESS_TEST_KEEP" "${OXTAVEN_PROCESS_TEST_DROP-unset}" "$ADDED")");
  c.args({"sh", "two words", "", "'quoted' $HOME *"});
  c.current_dir("/tmp").env("ADDED", "first").env("ADDED", "second").env_remove("OXTAVEN_PROCESS_TEST_DROP");
  auto r = run(c);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "two words||'quoted' $HOME *|/tmp|kept|unset|second|");

  Command cleared = sh(R"(printf '%s|' "${OXTAVEN_PROCESS_TEST_KEEP-unset}" "$ONLY")");
  cleared.env_clear().env("ONLY", "this");
  r = run(cleared);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "unset|this|");
  ::unsetenv("OXTAVEN_PROCESS_TEST_KEEP");
  ::unsetenv("OXTAVEN_PROCESS_TEST_DROP");
}

TEST(ProcessChild, PipesCarryDataAndAreCloseOnExec) {
  auto child = spawn(Command("/bin/cat"), SpawnOptions{Stdio::Pipe, Stdio::Pipe, Stdio::Null});
  ASSERT_TRUE(child) << child.error();
  EXPECT_FALSE(child->stderr_pipe());
  for (OwnedFd* fd : {&child->stdin_pipe(), &child->stdout_pipe()}) {
    ASSERT_TRUE(*fd);
    EXPECT_TRUE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC);
  }
  ASSERT_EQ(::write(child->stdin_pipe().get(), "hello", 5), 5);
  child->stdin_pipe().reset();
  std::string got;
  char buf[64];
  ssize_t n;
  while ((n = ::read(child->stdout_pipe().get(), buf, sizeof buf)) > 0) got.append(buf, n);
  EXPECT_EQ(got, "hello");
  auto status = child->wait();
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->success());
}

TEST(ProcessChild, TryWaitKillAndWait) {
  auto child = spawn(Command("/bin/sleep").arg("30"), SpawnOptions{Stdio::Null, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(child) << child.error();
  auto running = child->try_wait();
  ASSERT_TRUE(running) << running.error();
  EXPECT_FALSE(*running);
  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->display(), "signal: 9 (SIGKILL)");
  auto again = child->try_wait();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *status);
  EXPECT_TRUE(child->kill());  // already reaped: nothing to signal, not an error
  expect_no_children();
}

TEST(ProcessChild, WaitForReturnsWhenTheChildEndsOrTheTimeIsUp) {
  auto sleeper = spawn(Command("/bin/sleep").arg("30"), SpawnOptions{Stdio::Null, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(sleeper) << sleeper.error();
  auto running = sleeper->wait_for(50ms);
  ASSERT_TRUE(running) << running.error();
  EXPECT_FALSE(*running);

  // The wait is far longer than the test may take: only the child's end can finish it.
  auto quick = spawn(sh("exit 3"), SpawnOptions{Stdio::Null, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(quick) << quick.error();
  auto ended = quick->wait_for(std::chrono::hours(1));
  ASSERT_TRUE(ended) << ended.error();
  ASSERT_TRUE(*ended);
  EXPECT_EQ((*ended)->code(), 3);
  EXPECT_EQ(quick->try_wait().value(), *ended);
}

// A child that ignores SIGTERM and has started one more that ignores it too (a launcher and the
// program it runs, which outlives it when only the launcher is killed).
// What the child does next follows.
constexpr std::string_view kStubbornPair = "trap '' TERM; /bin/sleep 30 & echo $!; ";

// Ended: no such process, or a zombie that whoever inherited it has not reaped yet.
bool gone(pid_t pid) {
  return eventually(
      [&] {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        const std::string stat = testing::read_proc_file(pid, "stat");
        const auto at = stat.rfind(") ");
        return at != std::string::npos && stat.compare(at + 2, 1, "Z") == 0;
      },
      2s);
}

TEST(ProcessGroup, AStopReachesEveryProcessTheChildStarted) {
  ScopedGrace grace;
  // Stopped directly: SIGTERM is shrugged off, SIGKILL after the grace ends the whole group.
  auto child = spawn(sh(std::string(kStubbornPair) + "wait"), SpawnOptions{Stdio::Null, Stdio::Pipe, Stdio::Null});
  ASSERT_TRUE(child) << child.error();
  char buf[32] = {};
  ASSERT_GT(::read(child->stdout_pipe().get(), buf, sizeof buf - 1), 0);
  const pid_t grandchild = std::atoi(buf);
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(::getpgid(grandchild), child->pid());
  auto start = std::chrono::steady_clock::now();
  auto status = child->stop(200ms);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->signal(), SIGKILL);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_TRUE(gone(grandchild));

  // Through run(), on a time-out, on a call-off, and past the output limit: the grandchild holds
  // the output open, and goes with the child.
  for (int way = 0; way < 3; ++way) {
    // A machine under load may end the run before the pair has started (nothing printed yet): such
    // a run shows nothing and is tried again.
    std::optional<Output> r;
    for (int attempt = 0; attempt < 10 && (!r || r->out.empty()); ++attempt) {
      std::atomic<bool> cancel{false};
      RunOptions options;
      if (way == 0) options.timeout = 200ms;
      if (way == 1) options.cancel = &cancel;
      if (way == 2) options.output_limit = 16;
      std::thread setter([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
      });
      auto ran = run(sh(std::string(kStubbornPair) + (way == 2 ? "exec yes" : "sleep 30")), options);
      setter.join();
      ASSERT_TRUE(ran) << ran.error();
      r = std::move(*ran);
    }
    EXPECT_EQ(r->status.signal(), SIGKILL) << way;
    const pid_t left = std::atoi(r->out.c_str());
    ASSERT_GT(left, 0) << way;
    EXPECT_TRUE(gone(left)) << way;
  }
  expect_no_children();
}

// Descendants that left the child's group for sessions of their own, as a program does with the
// commands it runs for its user: one two levels down that shrugs off SIGTERM, and one whose parent
// ended after the child had been looked at, so that it was orphaned (and handed away) before the
// stop. Each prints its id.
constexpr std::string_view kEscapingPair =
    "/usr/bin/setsid /bin/sh -c \"trap '' TERM; /bin/sleep 300 & echo \\$!; wait\" & "
    "( /usr/bin/setsid /bin/sleep 300 & echo $!; /bin/sleep 1 ) & ";

// The ids the pair printed, read from `fd` until both have come.
std::vector<pid_t> read_pids(int fd, std::size_t count) {
  std::string text;
  char buf[64];
  std::vector<pid_t> pids;
  while (pids.size() < count) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    pids.clear();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (lines.good() || text.ends_with('\n')) pids.push_back(std::atoi(line.c_str()));
    }
  }
  return pids;
}

// Whether `pid` runs (a zombie does not).
bool running(pid_t pid) {
  const std::string stat = testing::read_proc_file(pid, "stat");
  const auto at = stat.rfind(") ");
  return at != std::string::npos && stat.compare(at + 2, 1, "Z") != 0;
}

TEST(ProcessGroup, AStopReachesDescendantsInSessionsOfTheirOwnAndNothingElse) {
  ScopedGrace grace;
  // Not a descendant: what another child of ours started in a session of its own too. (A child
  // leads a group, so `setsid` run as the child itself would fork and leave a zombie in its place.)
  auto bystander = spawn(sh("/usr/bin/setsid /bin/sleep 300 & echo $!; wait"), SpawnOptions{Stdio::Null, Stdio::Pipe, Stdio::Null});
  ASSERT_TRUE(bystander) << bystander.error();
  const auto spared = read_pids(bystander->stdout_pipe().get(), 1);
  ASSERT_EQ(spared.size(), 1u);
  ASSERT_TRUE(eventually([&] { return ::getsid(spared[0]) == spared[0]; }));
  bystander->track_descendants();

  auto child = spawn(sh(std::string(kEscapingPair) + "wait"), SpawnOptions{Stdio::Null, Stdio::Pipe, Stdio::Null});
  ASSERT_TRUE(child) << child.error();
  auto pids = read_pids(child->stdout_pipe().get(), 2);
  ASSERT_EQ(pids.size(), 2u);
  // setsid may not have run yet when the id is printed.
  for (pid_t pid : pids) EXPECT_TRUE(eventually([&] { return ::getsid(pid) != ::getsid(child->pid()); })) << pid;
  child->track_descendants();
  std::this_thread::sleep_for(1500ms);  // the second one is an orphan now
  auto status = child->stop(200ms);
  ASSERT_TRUE(status) << status.error();
  for (pid_t pid : pids) EXPECT_TRUE(gone(pid)) << pid;
  EXPECT_TRUE(running(spared[0])) << "a process that does not descend from the stopped child was hit";

  // Through run(), on a time-out and on a call-off: the run keeps looking at the child's
  // descendants while it waits.
  for (int way = 0; way < 2; ++way) {
    std::atomic<bool> cancel{false};
    RunOptions options;
    if (way == 0) options.timeout = 2500ms;
    if (way == 1) options.cancel = &cancel;
    std::thread setter([&] {
      std::this_thread::sleep_for(2500ms);
      cancel = true;
    });
    auto ran = run(sh(std::string(kEscapingPair) + "/bin/sleep 30"), options);
    setter.join();
    ASSERT_TRUE(ran) << ran.error();
    std::istringstream lines(ran->out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(gone(std::atoi(line.c_str()))) << way;
    EXPECT_EQ(count, 2) << way << ": " << ran->out;
  }
  EXPECT_TRUE(running(spared[0]));
  bystander = std::unexpected(std::string("dropped"));
  EXPECT_TRUE(gone(spared[0])) << "the bystander's own stop did not end it";
  expect_no_children();
}

TEST(ProcessGroup, AChildThatHeedsSIGTERMEndsWithoutWaitingOutTheGrace) {
  auto child = spawn(Command("/bin/sleep").arg("30"), SpawnOptions{Stdio::Null, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(child) << child.error();
  auto start = std::chrono::steady_clock::now();
  auto status = child->stop(30s);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->signal(), SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(child->stop(30s));  // already reaped: the same status, nothing signalled
  expect_no_children();
}

TEST(ProcessChild, DroppingKillsAndReaps) {
  pid_t pid;
  {
    auto child = spawn(Command("/bin/sleep").arg("30"), SpawnOptions{Stdio::Null, Stdio::Pipe, Stdio::Pipe});
    ASSERT_TRUE(child) << child.error();
    pid = child->pid();
    Child moved = std::move(*child);  // the moved-from handle must not act on the pid
  }
  EXPECT_FALSE(proc_entry_exists(pid));
  expect_no_children();
}

TEST(ProcessChild, DetachedChildKeepsRunningAndIsReapedWhenItEnds) {
  pid_t pid;
  {
    auto child = spawn(Command("/bin/sleep").arg("0.5"), SpawnOptions{Stdio::Null, Stdio::Null, Stdio::Null});
    ASSERT_TRUE(child) << child.error();
    pid = child->pid();
    child->detach();
  }
  EXPECT_EQ(::kill(pid, 0), 0) << "the detached child was stopped with its handle";
  EXPECT_TRUE(eventually([&] { return !proc_entry_exists(pid); })) << "left as a zombie";
  expect_no_children();
}

}  // namespace
}  // namespace oxtaven::process
