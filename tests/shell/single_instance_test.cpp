#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include <glib.h>

#include "support/temp_dir.h"

namespace oxtaven::shell {
namespace {

using namespace std::chrono_literals;

// Iterates the default main context (as the window's main loop would) until `done` is ready.
template <class T>
T iterate_until(std::future<T>& done) {
  while (done.wait_for(0ms) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(5ms);
  }
  return done.get();
}

TEST(SingleInstance, ALaterLaunchAsksTheRunningOneToShowItself) {
  testing::TempDir dir;
  const auto folder = dir / "rt";
  auto first = SingleInstance::acquire(folder);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  int launches = 0;
  first->serve([&] { ++launches; });
  for (int i = 1; i <= 2; ++i) {
    auto later = std::async(std::launch::async, [&] { return SingleInstance::acquire(folder); });
    auto second = iterate_until(later);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->role(), SingleInstance::Role::Secondary);
    EXPECT_EQ(launches, i);
  }
}

TEST(SingleInstance, AHolderThatDoesNotAnswerLeavesTheLaterLaunchUnanswered) {
  testing::TempDir dir;
  auto first = SingleInstance::acquire(dir / "rt");
  ASSERT_TRUE(first);
  // Not served: the socket accepts but nobody reads or answers.
  auto second = SingleInstance::acquire(dir / "rt", 300ms);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->role(), SingleInstance::Role::Unanswered);
}

TEST(SingleInstance, TheLockPassesOnWhenTheHolderEnds) {
  testing::TempDir dir;
  {
    auto first = SingleInstance::acquire(dir / "rt");
    ASSERT_TRUE(first);
  }
  // The old socket file is still there; the next holder replaces it.
  auto next = SingleInstance::acquire(dir / "rt");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->role(), SingleInstance::Role::Primary);
}

TEST(SingleInstance, RefusesAFolderOthersCanReachOrALink) {
  testing::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "open").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0755), 0);
  EXPECT_FALSE(SingleInstance::acquire(dir / "open"));
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(SingleInstance::acquire(dir / "link"));
}

TEST(SingleInstance, DefaultFolderFollowsTheRuntimeDirectory) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(SingleInstance::default_folder(), "/run/user/1234/oxtaven");
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_EQ(SingleInstance::default_folder(), "/tmp/oxtaven-" + std::to_string(::geteuid()));
  if (old) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace oxtaven::shell
