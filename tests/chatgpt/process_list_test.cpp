// The /proc process list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/process.h"
#include "platform/process_list.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::platform {
namespace {

TEST(ProcessList, ListsOwnProcessesWithFullPathsAndDropsDeletedOnes) {
  testing::TempDir dir;
  auto exe = dir / "Some App.app/Contents/MacOS/Some App";
  std::filesystem::create_directories(exe.parent_path());
  std::filesystem::copy_file(testing::stubborn_process_program(), exe);
  ::chmod(exe.c_str(), 0755);
  auto child = process::spawn(process::Command(exe), {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
  ASSERT_TRUE(child) << child.error();

  auto listed = list_user_processes();
  ASSERT_TRUE(listed) << listed.error();
  auto has = [&](pid_t pid) {
    return std::any_of(listed->begin(), listed->end(), [&](const ProcessEntry& e) { return e.pid == pid; });
  };
  ASSERT_TRUE(has(child->pid()));
  ASSERT_TRUE(has(::getpid()));
  EXPECT_TRUE(std::is_sorted(listed->begin(), listed->end(), [](auto& a, auto& b) { return a.pid < b.pid; }));
  EXPECT_EQ(user_process_executable(child->pid()), exe.string());
  EXPECT_TRUE(is_current_user_process(child->pid()));

  std::filesystem::remove(exe);
  EXPECT_EQ(user_process_executable(child->pid()), std::nullopt);
  EXPECT_TRUE(is_current_user_process(child->pid()));

  EXPECT_FALSE(is_current_user_process(0));
  EXPECT_FALSE(is_current_user_process(-1));
  EXPECT_EQ(user_process_executable(1 << 30), std::nullopt);
}

TEST(ProcessList, AnotherUsersProcessIsNotListed) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  bool switched = false;
  for (int i = 0; i < 200 && !switched; ++i) {
    struct stat st{};
    switched = ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == 65534;
    if (!switched) ::usleep(10000);
  }
  bool listed_as_ours = is_current_user_process(pid) || user_process_executable(pid).has_value();
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(switched);
  EXPECT_FALSE(listed_as_ours);
}

}  // namespace
}  // namespace oxtaven::platform
