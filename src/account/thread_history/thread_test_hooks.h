#pragma once
// Test seams for the thread-history migration: `reached` is called at each step that changes
// something on disk or in the index, so a test can end a forked child at any of them, and
// `cutting_write` before each whole-file rewrite, so a test can end it inside that write. Without
// OXTAVEN_TEST_HOOKS they compile to nothing.
#include <string_view>

#include "account/thread_history/rollout_bytes.h"

#ifdef OXTAVEN_TEST_HOOKS
#include <functional>
#endif

namespace oxtaven::thread_provider::test_hooks {

#ifdef OXTAVEN_TEST_HOOKS
using StepHook = std::function<void(std::string_view step)>;
// Installs the hook for the current process; returns the previous one.
StepHook set_step_hook(StepHook hook);
void reached(std::string_view step);

// Called before a rollout file is rewritten whole in place, with its open descriptor and the
// content about to be written. A hook that leaves the file as a kill or a power loss inside the
// write could (some of the content written, at some length) and ends the process stops the
// rewrite there; one that returns lets the rewrite run.
using WriteCut = std::function<void(int fd, const Bytes& content)>;
WriteCut set_write_cut(WriteCut hook);
void cutting_write(int fd, const Bytes& content);
#else
inline void reached(std::string_view) {}
inline void cutting_write(int, const Bytes&) {}
#endif

}  // namespace oxtaven::thread_provider::test_hooks
