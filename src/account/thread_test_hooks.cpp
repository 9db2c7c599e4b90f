#include "account/thread_test_hooks.h"

#ifdef OXTAVEN_TEST_HOOKS
#include <mutex>

namespace oxtaven::thread_provider::test_hooks {
namespace {
std::mutex g_mutex;
StepHook g_hook;
}  // namespace

StepHook set_step_hook(StepHook hook) {
  std::lock_guard lock(g_mutex);
  std::swap(g_hook, hook);
  return hook;
}

void reached(std::string_view step) {
  StepHook hook;
  {
    std::lock_guard lock(g_mutex);
    hook = g_hook;
  }
  if (hook) hook(step);
}

}  // namespace oxtaven::thread_provider::test_hooks
#endif
