#pragma once
// Test seam for the thread-history migration: `reached` is called at each step that changes
// something on disk or in the index, so a test can end a forked child at any of them. Without
// OXTAVEN_TEST_HOOKS it compiles to nothing.
#include <string_view>

#ifdef OXTAVEN_TEST_HOOKS
#include <functional>
#endif

namespace oxtaven::thread_provider::test_hooks {

#ifdef OXTAVEN_TEST_HOOKS
using StepHook = std::function<void(std::string_view step)>;
// Installs the hook for the current process; returns the previous one.
StepHook set_step_hook(StepHook hook);
void reached(std::string_view step);
#else
inline void reached(std::string_view) {}
#endif

}  // namespace oxtaven::thread_provider::test_hooks
