#include "app/task_lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace oxtaven::task_lifecycle {
namespace {

class TaskLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { reset_for_tests(); }
  void TearDown() override { reset_for_tests(); }
};

TEST_F(TaskLifecycle, TasksAddUpAndDropBack) {
  {
    auto a = ChatgptTaskGuard::begin();
    auto b = ChatgptTaskGuard::begin();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(chatgpt_task_count(), 2u);
    EXPECT_TRUE(exit_refused());
    auto moved = std::move(*a);  // moving must not count twice nor release early
    EXPECT_EQ(chatgpt_task_count(), 2u);
  }
  EXPECT_EQ(chatgpt_task_count(), 0u);
  EXPECT_FALSE(exit_refused());
}

TEST_F(TaskLifecycle, SelfUpdateRefusedWhileTaskRunsThenAllowed) {
  {
    auto task = ChatgptTaskGuard::begin();
    ASSERT_TRUE(task);
    auto r = set_self_update_active(true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "ChatGPT 正在下载或安装，请完成后再更新 Oxtaven");
    prepare_app_relaunch();
    EXPECT_TRUE(exit_refused()) << "a running task blocks exit even after relaunch is allowed";
  }
  EXPECT_TRUE(set_self_update_active(true));
  auto refused = ChatgptTaskGuard::begin();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Oxtaven 正在更新，请完成后再操作 ChatGPT");
}

TEST_F(TaskLifecycle, RelaunchPermissionStates) {
  prepare_app_relaunch();
  EXPECT_FALSE(exit_refused());
  ASSERT_TRUE(set_self_update_active(true));
  EXPECT_TRUE(exit_refused()) << "activating the self-update withdraws an earlier permission";
  prepare_app_relaunch();
  EXPECT_FALSE(exit_refused());
  EXPECT_FALSE(ChatgptTaskGuard::begin()) << "still refused while the self-update is active";
  ASSERT_TRUE(set_self_update_active(false));
  EXPECT_FALSE(exit_refused());
  EXPECT_TRUE(ChatgptTaskGuard::begin());
}

TEST_F(TaskLifecycle, BrokenLockTexts) {
  reset_for_tests(/*broken=*/true);
  auto task = ChatgptTaskGuard::begin();
  ASSERT_FALSE(task);
  EXPECT_EQ(task.error(), "无法确认 Oxtaven 更新状态");
  auto update = set_self_update_active(false);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "无法确认 ChatGPT 任务状态");
}

// Two threads race: one admits ChatGPT tasks, the other switches the self-update on. Whatever the
// interleaving, both must never be admitted at the same time.
TEST_F(TaskLifecycle, TaskAndSelfUpdateNeverBothAdmitted) {
  for (int round = 0; round < 2000; ++round) {
    reset_for_tests();
    std::atomic<bool> go{false};
    std::optional<ChatgptTaskGuard> task;
    bool update_ok = false;
    std::thread t1([&] {
      while (!go.load()) {
      }
      if (auto g = ChatgptTaskGuard::begin()) task.emplace(std::move(*g));
    });
    std::thread t2([&] {
      while (!go.load()) {
      }
      update_ok = set_self_update_active(true).has_value();
    });
    go.store(true);
    t1.join();
    t2.join();
    ASSERT_NE(task.has_value(), update_ok) << "round " << round;
  }
}

}  // namespace
}  // namespace oxtaven::task_lifecycle
