#pragma once
// Keeps the two kinds of long work apart: ChatGPT operations that replace or launch the app, and
// the program's own self-update that ends in a relaunch. Whichever comes second is refused, and
// the exit test refuses to quit while either is under way.
//
// The count and both flags are atomics. Only the test-and-change of begin() and of
// set_self_update_active() runs under one mutex, which is what makes admitting a ChatGPT task
// and the self-update mutually exclusive; releasing a guard, prepare_app_relaunch() and the exit
// test are single atomic operations without the lock.
#include <cstddef>

#include "base/error.h"

namespace oxtaven::task_lifecycle {

// One counted ChatGPT operation: movable, not copyable; its end subtracts one from the count.
class ChatgptTaskGuard {
 public:
  static Result<ChatgptTaskGuard> begin();

  ChatgptTaskGuard(ChatgptTaskGuard&& other) noexcept : active_(other.active_) { other.active_ = false; }
  ChatgptTaskGuard& operator=(ChatgptTaskGuard&& other) noexcept;
  ChatgptTaskGuard(const ChatgptTaskGuard&) = delete;
  ChatgptTaskGuard& operator=(const ChatgptTaskGuard&) = delete;
  ~ChatgptTaskGuard() { release(); }

 private:
  ChatgptTaskGuard() = default;
  void release();
  bool active_ = true;
};

Status set_self_update_active(bool active);
void prepare_app_relaunch();

// True when an exit request must be refused.
bool exit_refused();

std::size_t chatgpt_task_count();

#ifdef OXTAVEN_TEST_HOOKS
// Resets the process-wide state between tests; `broken` simulates a lock whose holder failed.
void reset_for_tests(bool broken = false);
#endif

}  // namespace oxtaven::task_lifecycle
