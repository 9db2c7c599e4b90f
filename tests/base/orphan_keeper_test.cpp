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

#include <gtest/gtest.h>

#include "base/process.h"
#include "support/process_sweep.h"

namespace oxtaven::process {
namespace {

using namespace std::chrono_literals;

int failed(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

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

int keeper_round() {
  if (!keep_orphans_of_children()) return failed("this system refused to hand orphans over");
  // A child that other code in this program started, leading a group of its own, as a library's
  // helper may: its owner reaps it, never the keeper.
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t stranger = 0;
  char true_path[] = "/bin/true";
  char* argv[] = {true_path, nullptr};
  if (::posix_spawn(&stranger, true_path, nullptr, &attr, argv, environ) != 0) return failed("no stranger");
  ::posix_spawnattr_destroy(&attr);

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

  int status = 0;
  if (::waitpid(stranger, &status, WNOHANG) != stranger) return failed("the keeper reaped a child it did not know");

  // Nothing runs now: once done with its last look (which may take a while on a busy machine),
  // the keeper sleeps.
  long before = keeper_wakes();
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(500ms);
    const long now = keeper_wakes();
    if (now == before) break;
    before = now;
  }
  std::this_thread::sleep_for(1500ms);
  const long after = keeper_wakes();
  if (before < 0) return failed("no keeper thread");
  if (after != before) return failed("the keeper woke while nothing ran");
  return 0;
}

TEST(OrphanKeeper, ReapsOnlyOrphansOfOurChildrenAndSleepsWhileNoneRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(keeper_round()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace oxtaven::process
