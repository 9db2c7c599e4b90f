#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include <glib.h>

#include "base/paths.h"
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

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (auto [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(SingleInstance, FallsBackToAPrivateFolderUnderTheCacheFolder) {
  testing::TempDir dir;
  const std::string home = dir.path().string();
  const auto cache_folder = dir / ".cache" / std::string(app_identifier()) / "instance";
  {
    ScopedEnv env{{"XDG_RUNTIME_DIR", "/run/user/1234"}, {"XDG_CACHE_HOME", nullptr}, {"HOME", home.c_str()}};
    EXPECT_EQ(SingleInstance::default_folders(),
              (std::vector<std::filesystem::path>{"/run/user/1234/oxtaven", cache_folder}));
  }
  // A runtime folder that is missing, relative or open to others never turns the single instance
  // off: both launches meet in the cache folder's private one.
  // "open" holds an "oxtaven" folder that others can reach (planted there, say).
  ASSERT_EQ(::mkdir((dir / "open").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "open" / "oxtaven").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((dir / "open" / "oxtaven").c_str(), 0755), 0);
  for (const std::string& runtime : {(dir / "missing").string(), std::string("relative"), (dir / "open").string()}) {
    ScopedEnv env{{"XDG_RUNTIME_DIR", runtime.c_str()}, {"XDG_CACHE_HOME", nullptr}, {"HOME", home.c_str()}};
    auto first = SingleInstance::acquire_first(SingleInstance::default_folders());
    ASSERT_TRUE(first) << runtime << ": " << first.error();
    EXPECT_EQ(first->role(), SingleInstance::Role::Primary) << runtime;
    struct stat st {};
    ASSERT_EQ(::lstat(cache_folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto second = SingleInstance::acquire_first(SingleInstance::default_folders(), 300ms);
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(second->role(), SingleInstance::Role::Primary) << runtime;
  }
  // No folder at all is an error, never a window without the lock.
  ScopedEnv env{{"XDG_RUNTIME_DIR", nullptr}, {"XDG_CACHE_HOME", nullptr}, {"HOME", nullptr}};
  EXPECT_FALSE(SingleInstance::acquire_first(SingleInstance::default_folders()));
}

}  // namespace
}  // namespace oxtaven::shell
