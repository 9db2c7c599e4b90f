// The keeper of orphans, in a process of its own (a death test), since a subreaper stays one.
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <atomic>
#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/process.h"
#include "death_round.h"
#include "support/process_sweep.h"

namespace oxtaven::process {
namespace {

using namespace std::chrono_literals;

bool fully_gone(pid_t pid) { return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }

pid_t parent_of(pid_t pid) {
  const std::string stat = testing::read_proc_file(pid, "stat");
  const auto at = stat.rfind(") ");
  if (at == std::string::npos) return 0;
  return std::atoi(stat.c_str() + at + 4);
}

// How often the keeper's thread has been scheduled so far; -1 when it is not found.
long keeper_wakes() {
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  long wakes = -1;
  while (dirent* entry = ::readdir(dir)) {
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    FILE* comm = std::fopen((task + "/comm").c_str(), "r");
    if (comm == nullptr) continue;
    char name[32] = {};
    (void)!std::fgets(name, sizeof name, comm);
    std::fclose(comm);
    if (std::string(name) != "orphan-keeper\n") continue;
    FILE* status = std::fopen((task + "/status").c_str(), "r");
    if (status == nullptr) break;
    wakes = 0;
    char line[256];
    long count = 0;
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1) wakes += count;
      if (std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &count) == 1) wakes += count;
    }
    std::fclose(status);
  }
  ::closedir(dir);
  return wakes;
}

// A child that starts a `sleep 2` in the background, prints its id and ends soon after, leaving
// it an orphan.
struct Parent {
  Child child;
  pid_t orphan = 0;
};

std::optional<Parent> start_parent() {
  auto child = spawn(Command("/bin/sh").args({"-c", "/bin/sleep 2 & echo $!; /bin/sleep 0.3"}),
                     SpawnOptions{Stdio::Null, Stdio::Pipe, Stdio::Null});
  if (!child) return std::nullopt;
  std::string line;
  char c;
  while (::read(child->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
  child->track_descendants();
  return Parent{std::move(*child), std::atoi(line.c_str())};
}

// This program's children, only the zombies among them or all of them.
int children(bool zombies_only) {
  int count = 0;
  for (pid_t pid : testing::proc_pids()) {
    const std::string stat = testing::read_proc_file(pid, "stat");
    const auto at = stat.rfind(") ");
    if (at == std::string::npos || (zombies_only && stat.compare(at + 2, 1, "Z") != 0)) continue;
    if (parent_of(pid) == ::getpid()) ++count;
  }
  return count;
}

// Waits until the keeper has done with its last wake-up (which may take a while on a busy
// machine), then gives whether it stays asleep for a second and a half.
bool keeper_stays_asleep() {
  long before = keeper_wakes();
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(500ms);
    const long now = keeper_wakes();
    if (now == before) break;
    before = now;
  }
  std::this_thread::sleep_for(1500ms);
  return before >= 0 && keeper_wakes() == before;
}

int keeper_round() {
  if (!keep_orphans_of_children()) return failed("this system refused to hand orphans over");
  // A child whose handle reaps it late: it must stay for its handle, and the orphans ending
  // meanwhile must be reaped all the same.
  auto late = spawn(Command("/bin/true"), SpawnOptions{Stdio::Null, Stdio::Null, Stdio::Null});
  if (!late) return failed("no late child");

  // The orphan of a child not yet reaped when it ends, and that of a child reaped long before.
  auto unreaped = start_parent();
  auto reaped = start_parent();
  if (!unreaped || !reaped || unreaped->orphan <= 0 || reaped->orphan <= 0) return failed("no parents");
  if (!reaped->child.wait()) return failed("the early parent could not be waited for");
  std::this_thread::sleep_for(600ms);
  if (parent_of(reaped->orphan) != ::getpid()) return failed("the orphan was not handed to this program");
  for (int i = 0; i < 160 && !(fully_gone(unreaped->orphan) && fully_gone(reaped->orphan)); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  if (!fully_gone(unreaped->orphan)) return failed("the orphan of a running child was left a zombie");
  if (!fully_gone(reaped->orphan)) return failed("the orphan of a reaped child was left a zombie");
  if (!unreaped->child.wait()) return failed("the keeper reaped a child a handle owns");

  // Orphans no look ever sees: each is handed over the moment it starts and ends soon after, as
  // the background commands a program runs for its user are.
  auto burst = run(Command("/bin/sh").args(
      {"-c", "i=0; while [ $i -lt 60 ]; do (/bin/sleep 0.05 &); i=$((i+1)); done"}));
  if (!burst || !burst->status.success()) return failed("the burst did not run");
  // Until every orphan of the burst has ended (on a busy machine some start late), so none ends
  // while the keeper is watched asleep below; `late` stays, a zombie its handle has not reaped.
  for (int i = 0; i < 200 && children(false) > 1; ++i) std::this_thread::sleep_for(50ms);
  if (children(true) > 1) return failed("orphans no look saw were left zombies");
  if (!late->wait()) return failed("the keeper reaped a child a handle owns");

  // A child that runs on and nothing that ends: the keeper is not woken, nor once nothing runs.
  auto running = spawn(Command("/bin/sleep").arg("30"), SpawnOptions{Stdio::Null, Stdio::Null, Stdio::Null});
  if (!running) return failed("no running child");
  if (!keeper_stays_asleep()) return failed("the keeper woke while a child ran and nothing ended");
  running = std::unexpected(std::string("dropped"));
  if (!keeper_stays_asleep()) return failed("the keeper woke while nothing ran");
  return 0;
}

TEST(OrphanKeeper, ReapsEveryAdoptedChildNeverOneAHandleOwnsAndSleepsWhileNothingEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(keeper_round()), ::testing::ExitedWithCode(0), "");
}

// A starter that daemonizes at once: `setsid -f` forks, and the fork, in a session of its own,
// runs on as the starter ends within milliseconds, handed to this program before any look. The
// daemon carries `mark` in its environment, and so does the child it starts in turn.
std::string daemonize(const std::string& mark) {
  return "/usr/bin/env OXTAVEN_KEEPER_MARK=" + mark +
         " /usr/bin/setsid -f /bin/sh -c '/bin/sleep 300 & exec /bin/sleep 300' </dev/null >/dev/null 2>&1; ";
}

// Whether the daemon marked `mark` runs whole: both its sleeps.
bool daemon_runs(const std::string& mark) { return testing::processes_marked(mark, "sleep").size() >= 2; }

bool marked_running(const std::string& mark) {
  for (int i = 0; i < 500; ++i) {
    if (daemon_runs(mark)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

int daemon_round() {
  if (!keep_orphans_of_children()) return failed("this system refused to hand orphans over");
  ::setenv("OXTAVEN_TEST_TIMINGS", "child_stop_grace=200", 1);
  const std::string tag = std::to_string(::getpid());
  // What a child that ended by itself left running: not what a later child started, so no stop
  // of one ends it.
  const std::string bystander = "bystander-" + tag;
  auto left = run(Command("/bin/sh").args({"-c", daemonize(bystander)}));
  if (!left || !left->status.success()) return failed("the bystander's starter did not run");
  if (!marked_running(bystander)) return failed("the bystander did not start");

  for (int way = 0; way < 3; ++way) {
    const std::string mark = "daemon-" + std::to_string(way) + "-" + tag;
    const std::string script = daemonize(mark) + "echo started; exec /bin/sleep 30";
    if (way == 0) {
      auto child = spawn(Command("/bin/sh").args({"-c", script}), SpawnOptions{Stdio::Null, Stdio::Null, Stdio::Null});
      if (!child) return failed("no child");
      if (!marked_running(mark)) return failed("the daemon did not start");
      if (!child->stop(200ms)) return failed("the stop failed");
    } else {
      // A machine under load may end a run at its deadline before the daemon has started: such a
      // run shows nothing and is tried again.
      bool seen = false;
      for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
        std::atomic<bool> cancel{false};
        std::atomic<bool> over{false};
        RunOptions options;
        if (way == 1) options.timeout = 3s;
        if (way == 2) options.cancel = &cancel;
        std::thread setter([&] {
          while (!over && !(seen = daemon_runs(mark))) std::this_thread::sleep_for(20ms);
          if (way == 2) cancel = true;
        });
        auto ran = run(Command("/bin/sh").args({"-c", script}), options);
        over = true;
        setter.join();
        if (!ran) return failed("the run failed");
        if (way == 1 && !ran->timed_out) return failed("the deadline was not reported");
        if (way == 2 && !ran->cancelled) return failed("the call-off was not reported");
      }
      if (!seen) return failed("no run started its daemon");
    }
    if (!testing::marked_after(mark, 3s).empty()) {
      std::fprintf(stderr, "way %d: ", way);
      return failed("what the starter daemonized survived its end");
    }
    if (!daemon_runs(bystander)) return failed("a stop hit what another child left");
  }

  // The program's own stop ends what it adopted, at any depth.
  end_adopted();
  if (!testing::marked_after(bystander, 3s).empty()) return failed("the program's stop left what it adopted");
  return 0;
}

TEST(OrphanKeeper, AStopEndsWhatAStarterThatDaemonizesAtOnceLeftAndNothingElse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(daemon_round()), ::testing::ExitedWithCode(0), "");
}

// The worker's way: what a child left in a session of its own (a daemon the model started) runs
// on past the child's stop, while what it left in a session it was seen in (a command's
// background job, handed to this program unseen) ends with it; the program's own stop ends both.
int own_session_round() {
  if (!keep_orphans_of_children(AdoptedAtChildStop::KeptInOwnSessions)) return failed("this system refused to hand orphans over");
  ::setenv("OXTAVEN_TEST_TIMINGS", "child_stop_grace=200", 1);
  const std::string tag = std::to_string(::getpid());
  const std::string kept = "kept-" + tag;
  const std::string ends = "ends-" + tag;
  // As Codex runs a command: in a session of its own, whose shell goes on running.
  const std::string command = daemonize(kept) + "(/usr/bin/env OXTAVEN_KEEPER_MARK=" + ends +
                              " /bin/sleep 300 &); exec /bin/sleep 30";
  auto child = spawn(Command("/bin/sh").args({"-c", "/usr/bin/setsid /bin/sh -c \"" + command + "\" & exec /bin/sleep 30"}),
                     SpawnOptions{Stdio::Null, Stdio::Null, Stdio::Null});
  if (!child) return failed("no child");
  if (!marked_running(kept)) return failed("the daemon did not start");
  bool started = false;
  for (int i = 0; i < 500 && !(started = !testing::processes_marked(ends, "sleep").empty()); ++i) std::this_thread::sleep_for(20ms);
  if (!started) return failed("the background job did not start");
  if (!child->stop(200ms)) return failed("the stop failed");
  if (!testing::marked_after(ends, 10s).empty()) return failed("the background job outlived its command's stop");
  if (!daemon_runs(kept)) return failed("the child's stop ended what was left in a session of its own");
  end_adopted();
  if (!testing::marked_after(kept, 10s).empty()) return failed("the program's stop left what it adopted");
  return 0;
}

TEST(OrphanKeeper, WhatAChildLeftInASessionOfItsOwnOutlivesItsStopWhereTheProgramSaysSo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(own_session_round()), ::testing::ExitedWithCode(0), "");
}

// Processes this program may not signal (another user's: a test build takes those marked so for
// one), one still below the child and one handed over as an orphan: each costs a stop one look,
// is named in the log and left running, never stopped; the stops end all else in their time.
int refused_round() {
  if (!keep_orphans_of_children()) return failed("this system refused to hand orphans over");
  ::setenv("OXTAVEN_TEST_TIMINGS", "child_stop_grace=200", 1);
  ::setenv("OXTAVEN_TEST_UNSIGNALLABLE", "OXTAVEN_NOT_OURS=1", 1);
  std::vector<std::string> warned;
  std::mutex warned_mutex;
  log::set_sink([&](log::Level, std::string_view line) {
    std::lock_guard lock(warned_mutex);
    warned.emplace_back(line);
  });
  const std::string tag = std::to_string(::getpid());
  const std::string refused = "refused-" + tag;
  const std::string ours = "ours-" + tag;
  const std::string not_ours = "/usr/bin/env OXTAVEN_NOT_OURS=1 OXTAVEN_KEEPER_MARK=" + refused + " /bin/sleep 300";
  const std::string script = "/usr/bin/setsid " + not_ours + " & /usr/bin/setsid -f " + not_ours +
                             " </dev/null >/dev/null 2>&1; " + daemonize(ours) + "exec /bin/sleep 30";
  auto child = spawn(Command("/bin/sh").args({"-c", script}), SpawnOptions{Stdio::Null, Stdio::Null, Stdio::Null});
  if (!child) return failed("no child");
  if (!marked_running(ours)) return failed("the daemon did not start");
  bool started = false;
  for (int i = 0; i < 500 && !(started = testing::processes_marked(refused, "sleep").size() == 2); ++i)
    std::this_thread::sleep_for(20ms);
  if (!started) return failed("the processes it may not signal did not start");

  // The passes of a stop pause 10 ms each and run for about two seconds when nothing ends: two
  // stops that passed over what they may not signal would take four.
  auto began = std::chrono::steady_clock::now();
  if (!child->stop(200ms)) return failed("the stop failed");
  end_adopted();
  const auto took = std::chrono::steady_clock::now() - began;
  if (!testing::marked_after(ours, 10s).empty()) return failed("the stops left what they could end");
  const auto left = testing::processes_marked(refused, "sleep");
  int rc = 0;
  if (left.size() != 2) rc = failed("a process it may not signal was signalled");
  for (pid_t pid : left) {
    if (state_of(pid) == 'T') rc = failed("a process it may not signal was left stopped");
    std::lock_guard lock(warned_mutex);
    const bool named = std::ranges::any_of(warned, [&](const std::string& line) {
      return line.find("process " + std::to_string(pid) + " ") != std::string::npos;
    });
    if (!named) rc = failed("the log does not name a process left running");
  }
  if (took >= 4s) {
    std::fprintf(stderr, "%lld ms: ", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    rc = failed("the stops went on passing over what they may not signal");
  }
  ::unsetenv("OXTAVEN_TEST_UNSIGNALLABLE");
  testing::end_processes_marked(refused);
  log::set_sink({});
  return rc;
}

TEST(OrphanKeeper, AProcessItMayNotSignalCostsAStopOneLookAndIsNamedInTheLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(refused_round()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace oxtaven::process
