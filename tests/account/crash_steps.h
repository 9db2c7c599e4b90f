#pragma once
// What the crash tests share: a step counter that ends the process at a chosen step, and homes
// on a memory file system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "account/thread_history/thread_test_hooks.h"
#include "base/files.h"

namespace oxtaven::thread_provider::crash_steps {

// The exit status of a process ended by the counter.
constexpr int kCrashed = 77;

// Every home of the executable lives on a memory file system where there is one. The tests
// check what a killed process leaves behind, which no flush to disk changes, and on a disk the
// migration's many flushes take most of the run time.
class MemoryTempFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    if (::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  }
};
[[maybe_unused]] inline auto* const memory_temp_folder = ::testing::AddGlobalTestEnvironment(new MemoryTempFolder);

// Counts the points where the state on disk changes: just before each atomic rename (a
// written temporary file, not yet in place) and after each migration step. At step `crash_at`
// (never, when 0) it runs `at_step`, which by default ends the process.
class StepCounter {
 public:
  explicit StepCounter(int crash_at, std::function<void()> at_step = [] { ::_exit(kCrashed); })
      : crash_at_(crash_at), at_step_(std::move(at_step)) {
    previous_fs_ = fs_ops::set_fault_hook([this](std::string_view step, const std::filesystem::path&) {
      if (step == "rename") tick(step);
      return 0;
    });
    previous_steps_ = test_hooks::set_step_hook([this](std::string_view step) {
      if (step == "committed" && ++commits_ == 1) first_commit_ = steps_ + 1;
      tick(step);
    });
  }
  ~StepCounter() {
    fs_ops::set_fault_hook(previous_fs_);
    test_hooks::set_step_hook(previous_steps_);
  }
  StepCounter(const StepCounter&) = delete;
  StepCounter& operator=(const StepCounter&) = delete;
  int steps() const { return steps_; }
  // How many index transactions of the migration committed (one per batch of threads).
  int commits() const { return commits_; }
  // The step at which the first of them committed (0 when none did).
  int first_commit() const { return first_commit_; }
  // The name of each step so far, in order (step n is names()[n - 1]).
  const std::vector<std::string>& names() const { return names_; }

 private:
  void tick(std::string_view name) {
    names_.emplace_back(name);
    if (++steps_ == crash_at_) at_step_();
  }
  int crash_at_;
  std::function<void()> at_step_;
  int steps_ = 0;
  int commits_ = 0;
  int first_commit_ = 0;
  std::vector<std::string> names_;
  fs_ops::FaultHook previous_fs_;
  test_hooks::StepHook previous_steps_;
};

}  // namespace oxtaven::thread_provider::crash_steps
