#pragma once
// Test seams for the thread-history migration: `reached` is called at each step that changes
// something on disk or in the index, so a test can end a forked child at any of them, and
// `cutting_write` before each whole-file rewrite, so a test can end it inside that write. Without
// OXTAVEN_TEST_HOOKS they compile to nothing.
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

// Called before a rollout file is rewritten whole in place, with the content about to be written
// and a function that writes its first n bytes (all of them: no cut to length yet). A hook that
// ends the process after that stops the rewrite where a kill or a power loss could; one that
// returns lets the rewrite run.
using WriteCut = std::function<void(std::string_view content, const std::function<void(std::size_t)>& land)>;
WriteCut set_write_cut(WriteCut hook);
void cutting_write(std::string_view content, const std::function<void(std::size_t)>& land);
#else
inline void reached(std::string_view) {}
template <class Land>
inline void cutting_write(std::string_view, const Land&) {}
#endif

}  // namespace oxtaven::thread_provider::test_hooks
