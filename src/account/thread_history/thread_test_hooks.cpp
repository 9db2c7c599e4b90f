#include "account/thread_history/thread_test_hooks.h"

#ifdef OXTAVEN_TEST_HOOKS
#include <mutex>

namespace oxtaven::thread_provider::test_hooks {
namespace {
std::mutex g_mutex;
StepHook g_hook;
WriteCut g_write_cut;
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

WriteCut set_write_cut(WriteCut hook) {
  std::lock_guard lock(g_mutex);
  std::swap(g_write_cut, hook);
  return hook;
}

void cutting_write(int fd, const Bytes& content) {
  WriteCut hook;
  {
    std::lock_guard lock(g_mutex);
    hook = g_write_cut;
  }
  if (hook) hook(fd, content);
}

}  // namespace oxtaven::thread_provider::test_hooks
#endif
