// The bundle swap on real folders, and the app's processes as real processes: copies of a program
// that ignores every signal but SIGKILL, found by the real pgrep and /proc.
#include "engine/swap/swap.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "platform/process_list.h"
#include "support/fixture_app_image.h"
#include "support/fixture_bundle.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::codex_mac_engine::swap {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_text;

// A bundle-like folder whose one file names which bundle it is.
void make_marked(const fs::path& bundle, std::string_view mark) {
  fs::create_directories(bundle / "Contents");
  std::ofstream(bundle / "Contents" / "mark") << mark;
}
std::string mark_of(const fs::path& bundle) { return file_text(bundle / "Contents" / "mark"); }
bool nothing_at(const fs::path& p) {
  std::error_code ec;
  return !fs::exists(fs::symlink_status(p, ec));
}

class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    make_marked(install_, "old");
    make_marked(staged_, "new");
  }
  void TearDown() override { fs_ops::set_fault_hook({}); }

  testing::TempDir dir_;
  fs::path install_ = dir_ / "Applications" / "ChatGPT.app";
  fs::path staged_ = dir_ / "Applications" / ".staging" / "staged.app";
  fs::path backup_ = dir_ / "Applications" / ".staging" / "backup.app";
};

TEST_F(Swap, ObserverSeesEachBoundaryInOrderWithTheBundlesWhereTheyShouldBe) {
  std::vector<std::string> seen;
  auto observer = [&](SwapBoundary b) -> EngineStatus {
    std::string where = "install=" + (nothing_at(install_) ? std::string("-") : mark_of(install_)) +
                        " backup=" + (nothing_at(backup_) ? std::string("-") : mark_of(backup_));
    seen.push_back(std::to_string(static_cast<int>(b)) + " " + where);
    return {};
  };
  ASSERT_TRUE(swap_in_place_with_observer(install_, staged_, backup_, observer));
  EXPECT_EQ(seen, (std::vector<std::string>{"0 install=old backup=-", "1 install=- backup=old",
                                            "2 install=- backup=old", "3 install=new backup=old"}));
  EXPECT_TRUE(nothing_at(staged_));

  ASSERT_TRUE(rollback(install_, backup_));
  EXPECT_EQ(mark_of(install_), "old");
  EXPECT_TRUE(nothing_at(backup_));
}

TEST_F(Swap, WithoutAnOldBundleOnlyMovesTheNewOneInAndAStaleBackupIsClearedFirst) {
  fs::remove_all(install_);
  make_marked(backup_, "stale");
  ASSERT_TRUE(swap_in_place(install_, staged_, backup_));
  EXPECT_EQ(mark_of(install_), "new");
  EXPECT_TRUE(nothing_at(backup_));
}

TEST_F(Swap, RefusalsBeforeTheNewBundleIsInPutTheOldOneBack) {
  for (auto refused_at : {SwapBoundary::BeforeMoveOld, SwapBoundary::AfterMoveOld, SwapBoundary::OnMoveNew}) {
    auto observer = [&](SwapBoundary b) -> EngineStatus {
      if (b == refused_at) return engine_fail(EngineError::signature("refused here"));
      return {};
    };
    auto swapped = swap_in_place_with_observer(install_, staged_, backup_, observer);
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error(), EngineError::signature("refused here")) << "the observer's error passes unchanged";
    EXPECT_EQ(mark_of(install_), "old");
    EXPECT_EQ(mark_of(staged_), "new");
    EXPECT_TRUE(nothing_at(backup_));
  }
}

TEST_F(Swap, RefusalAfterTheNewBundleIsInLeavesBothForTheCaller) {
  auto observer = [](SwapBoundary b) -> EngineStatus {
    if (b == SwapBoundary::AfterMoveNew) return engine_fail(EngineError::io("late"));
    return {};
  };
  EXPECT_EQ(swap_in_place_with_observer(install_, staged_, backup_, observer).error(), EngineError::io("late"));
  EXPECT_EQ(mark_of(install_), "new");
  EXPECT_EQ(mark_of(backup_), "old");
}

TEST_F(Swap, FailedMoveInSaysRolledBackOnlyWhenTheOldBundleIsBack) {
  int renames_to_install = 0;
  fs_ops::set_fault_hook([&](std::string_view step, const fs::path& to) {
    return step == "rename" && to == install_ && ++renames_to_install == 1 ? EXDEV : 0;
  });
  auto swapped = swap_in_place(install_, staged_, backup_);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().text().rfind("install new bundle failed (rolled back): ", 0), 0u) << swapped.error().text();
  EXPECT_EQ(mark_of(install_), "old");
  EXPECT_EQ(mark_of(staged_), "new");

  // Now every rename onto the install path fails: the old bundle stays at the backup path.
  fs_ops::set_fault_hook([&](std::string_view step, const fs::path& to) {
    return step == "rename" && to == install_ ? EIO : 0;
  });
  swapped = swap_in_place(install_, staged_, backup_);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().text().find("rolled back"), std::string::npos);
  EXPECT_NE(swapped.error().text().find("previous bundle was kept at " + backup_.string()), std::string::npos)
      << swapped.error().text();
  EXPECT_EQ(mark_of(backup_), "old");
}

TEST_F(Swap, StagedBundleOnAnotherVolumeIsRefusedBeforeAnythingMoves) {
  const fs::path other_volume = "/dev/shm";
  struct stat a{}, b{};
  if (::stat(other_volume.c_str(), &a) != 0 || ::stat(dir_.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second volume next to the temporary folder";
  fs::path staged = other_volume / ("oxtaven-swap-test-" + std::to_string(::getpid()) + ".app");
  make_marked(staged, "new");
  EXPECT_FALSE(same_volume(staged, install_.parent_path()));
  auto swapped = swap_in_place(install_, staged, backup_);
  fs::remove_all(staged);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().text(),
            "staged bundle is on a different volume than the install root; stage it on the same volume for an atomic "
            "swap");
  EXPECT_EQ(mark_of(install_), "old");
  EXPECT_TRUE(nothing_at(backup_));
}

TEST(EreEscape, EscapesExactlyTheSpecialCharacters) {
  EXPECT_EQ(ere_escape("$()*+.?[\\]^{|}"), "\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}");
  EXPECT_EQ(ere_escape("/Apps/Co-dex 1/A,b"), "/Apps/Co-dex 1/A,b");
}

class AppProcesses : public ::testing::Test {
 protected:
  fs::path bundle(const std::string& relative) {
    fs::path path = dir_ / relative;
    testing::make_bundle(path, {});
    testing::make_executable_stubborn(path);
    return path;
  }
  static bool killed(process::Child& child) {
    auto status = child.wait();
    return status && status->signal() == SIGKILL;
  }
  static bool running(process::Child& child) {
    auto status = child.try_wait();
    return status && !status->has_value();
  }

  testing::TempDir dir_;
  testing::ToolLog log_{dir_ / "tools.log"};
  testing::StandInTools tools_;
};

TEST_F(AppProcesses, RunningTestMatchesTheExecutableLiterallyAndWholly) {
  // Regular-expression characters in the path are matched as themselves.
  fs::path app = bundle("Apps (1)/Co+dex.app");
  EXPECT_FALSE(codex_running_at(app));
  // Same folder, an executable whose name only begins with the bundle's: not the app.
  fs::copy_file(testing::stubborn_process_program(), app / "Contents/MacOS/Codex2");
  auto helper = testing::start_app(app, "Codex2");
  EXPECT_FALSE(codex_running_at(app));
  auto main = testing::start_app(app);
  EXPECT_TRUE(codex_running_at(app));
  EXPECT_FALSE(codex_running_at(dir_ / "Apps (1)/Missing.app"));
}

TEST_F(AppProcesses, ForceQuitKillsEveryProcessInsideTheBundleThatIgnoresPoliteSignals) {
  fs::path app = bundle("Applications/ChatGPT.app");
  fs::create_directories(app / "Contents/Frameworks");
  fs::copy_file(testing::stubborn_process_program(), app / "Contents/Frameworks/Renderer");
  fs::path other = bundle("Applications/Other.app");
  auto main = testing::start_app(app);
  auto renderer = process::spawn(process::Command(app / "Contents/Frameworks/Renderer"),
                                 {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
  ASSERT_TRUE(renderer) << renderer.error();
  auto bystander = testing::start_app(other);
  ::kill(main.pid(), SIGTERM);  // shrugged off

  auto quit = force_quit_codex_at(app);
  ASSERT_TRUE(quit) << quit.error().display();
  EXPECT_TRUE(killed(main));
  EXPECT_TRUE(killed(*renderer));
  EXPECT_TRUE(running(bystander));
}

TEST_F(AppProcesses, ForceQuitPastItsDeadlineChangesNothingAndSaysSo) {
  fs::path app = bundle("Applications/ChatGPT.app");
  auto main = testing::start_app(app);
  auto quit = force_quit_codex_at(app, {.deadline = 0ms, .pause = 1ms});
  ASSERT_FALSE(quit);
  EXPECT_EQ(quit.error().display(), "io error: ChatGPT processes are still running; no files were changed");
  EXPECT_TRUE(running(main));
}

TEST_F(AppProcesses, ForceQuitRefusesPathsThatAreNotAbsoluteAppBundles) {
  for (const fs::path& bad : {fs::path("Applications/ChatGPT.app"), dir_ / "ChatGPT.APP", dir_ / "ChatGPT"}) {
    auto quit = force_quit_codex_at(bad);
    ASSERT_FALSE(quit) << bad;
    EXPECT_EQ(quit.error().text(), "invalid ChatGPT bundle path");
  }
  EXPECT_TRUE(force_quit_codex_at(dir_ / "Nowhere" / "ChatGPT.app")) << "nothing runs from a missing bundle";
}

// Runs `body` in a child process under `uid`, an ordinary user who may not read another user's
// executable link, and returns the text the body produced.
std::string as_ordinary_user(uid_t uid, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const bool switched = ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
    const std::string out = switched ? body() : "cannot switch user";
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return text;
}

// A sleep of the user nobody (through setpriv; the test must run as root) that gives `name` as its
// first argument, once it does; nothing when it cannot be started or never shows that name.
std::optional<process::Child> named_by_nobody(const std::string& name) {
  process::Command forger("/usr/bin/setpriv");
  forger.args({"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/bash", "-c",
               "exec -a \"$0\" /bin/sleep 600", name});
  auto forged = process::spawn(forger, {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
  if (!forged) return std::nullopt;
  const std::string cmdline = "/proc/" + std::to_string(forged->pid()) + "/cmdline";
  for (int i = 0; i < 1000; ++i) {
    if (file_text(cmdline).starts_with(name + '\0')) return std::move(*forged);
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// Whether the app runs is asked for this user: another user's process named after the bundle's
// executable (in a folder that user cannot even enter), or the same app run by another user from
// a shared folder, is not this user's app running; this user's own is.
TEST_F(AppProcesses, OnlyThisUsersProcessesCountAsTheAppRunning) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting processes as other users needs root";
  const fs::path app = fs::canonical(bundle("Applications/ChatGPT.app"));
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);
  auto forged = named_by_nobody((app / "Contents/MacOS/Codex").string());
  ASSERT_TRUE(forged);
  EXPECT_FALSE(codex_running_at(app));
  auto theirs = testing::start_app_as_nobody(app, dir_.path());
  EXPECT_TRUE(running(theirs));
  EXPECT_FALSE(codex_running_at(app));
  auto mine = testing::start_app(app);
  EXPECT_TRUE(codex_running_at(app));
}

// Another user may give a process any name: here a sleep named after the bundle's executable, for
// a bundle in a folder that user cannot even enter. Seen by an ordinary user, who may not read
// that process's executable link, the name alone is not the app running, and the force quit goes
// through. Once that user could run the bundle, the same process counts and the force quit
// refuses, while the stop of this user's own app still goes through.
TEST_F(AppProcesses, AnotherUsersForgedNameCountsOnlyWhereTheyCouldRunTheBundle) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting processes as other users needs root";
  constexpr uid_t kUser = 64123;  // this user, an ordinary one
  ::chmod(dir_.path().c_str(), 0755);
  const fs::path home = dir_ / "home";
  const fs::path app = fs::canonical(bundle("home/ChatGPT.app"));
  for (const auto& e : fs::recursive_directory_iterator(home)) {
    ASSERT_EQ(::lchown(e.path().c_str(), kUser, kUser), 0);
    if (e.is_directory()) ::chmod(e.path().c_str(), 0755);
  }
  ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
  const std::string exe = (app / "Contents/MacOS/Codex").string();

  auto forged = named_by_nobody(exe);
  ASSERT_TRUE(forged);

  auto seen = [&] {
    return as_ordinary_user(kUser, [&] {
      auto listed = platform::list_processes_inside(app / "Contents");
      const bool counted = listed && std::any_of(listed->begin(), listed->end(),
                                                 [&](const auto& e) { return e.pid == forged->pid(); });
      auto shown = [](const EngineStatus& s) { return s ? std::string("stopped") : s.error().display(); };
      return std::string(counted ? "listed" : "not listed") + "; " + shown(force_quit_codex_at(app)) + "; " +
             shown(force_quit_own_codex_at(app));
    });
  };
  EXPECT_EQ(seen(), "not listed; stopped; stopped");
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  EXPECT_EQ(seen(), "listed; io error: could not stop ChatGPT process: Operation not permitted (os error 1); stopped");
  EXPECT_TRUE(running(*forged));
}

TEST_F(AppProcesses, RelaunchOpensTheBundleAndReportsAFailedOpen) {
  fs::path app = dir_ / "Applications/ChatGPT.app";
  testing::make_bundle(app, {});
  ASSERT_TRUE(relaunch(app));
  EXPECT_EQ(log_.text(), "open " + app.string() + "\n");

  testing::ScopedEnv failing("OXTAVEN_OPEN_ERROR", "LSOpenURLsWithRole() failed");
  auto again = relaunch(app);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "open Codex exited with exit status: 1");
}

TEST_F(AppProcesses, RelaunchGivesUpOnAnOpenThatHangsAtItsDeadline) {
  fs::path app = dir_ / "Applications/ChatGPT.app";
  testing::make_bundle(app, {});
  testing::ScopedEnv hangs("OXTAVEN_OPEN_HANGS", "1");
  testing::ScopedEnv deadline("OXTAVEN_TEST_TIMINGS", "tool_deadline_open=300;child_stop_grace=100");
  auto r = relaunch(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "open Codex timed out");
}

}  // namespace
}  // namespace oxtaven::codex_mac_engine::swap
