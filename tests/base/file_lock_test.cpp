#include "base/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace oxtaven {
namespace {

TEST(FileLock, SecondHolderWaitsOrIsRefused) {
  testing::TempDir dir;
  auto path = dir / "locale-proxy.lock";
  auto first = FileLock::acquire(path);
  ASSERT_TRUE(first);
  auto busy = FileLock::try_acquire(path);
  ASSERT_TRUE(busy);
  EXPECT_FALSE(busy->has_value());

  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto second = FileLock::acquire(path);
    got = second.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got.load());
  { auto release = std::move(*first); }
  waiter.join();
  EXPECT_TRUE(got.load());
}

TEST(FileLock, DescriptorIsCloseOnExecAndChildCannotKeepLock) {
  testing::TempDir dir;
  auto path = dir / "worker.lock";
  auto lock = FileLock::acquire(path);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(::fcntl(lock->fd(), F_GETFD) & FD_CLOEXEC);

  // Another process sees the lock as taken.
  pid_t pid = ::fork();
  if (pid == 0) {
    auto other = FileLock::try_acquire(path);
    ::_exit(other && !other->has_value() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FileLock, OpenFailureIsAnError) {
  testing::TempDir dir;
  EXPECT_FALSE(FileLock::acquire(dir / "missing/x.lock"));
  EXPECT_FALSE(FileLock::try_acquire(dir / "missing/x.lock"));
}

}  // namespace
}  // namespace oxtaven
