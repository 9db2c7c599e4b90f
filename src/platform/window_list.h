#pragma once
// The windows on screen, as the window server lists them, for telling when a launched app has
// shown a window.
//
// Linux offers no such list that says reliably which process owns a window (X11 and Wayland
// sessions differ, and the owner a window claims is its own word), so the Linux implementation
// answers "no list": a caller then says that it cannot check, never that a window appeared.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace oxtaven::platform {

struct WindowInfo {
  std::optional<std::int32_t> layer;      // absent when the window server gave none
  std::optional<std::int32_t> owner_pid;  // absent when the window server gave none
};

// The on-screen windows without desktop elements, front to back; nothing when the system gives
// no list. Callable from any thread.
std::optional<std::vector<WindowInfo>> on_screen_windows();

#ifdef OXTAVEN_TEST_HOOKS
using WindowListSource = std::function<std::optional<std::vector<WindowInfo>>()>;

// Test seam: while alive, on_screen_windows() answers what `source` returns (called on every
// query). Restores the previous source when dropped.
class ScopedWindowList {
 public:
  explicit ScopedWindowList(WindowListSource source);
  ~ScopedWindowList();
  ScopedWindowList(const ScopedWindowList&) = delete;
  ScopedWindowList& operator=(const ScopedWindowList&) = delete;

 private:
  WindowListSource previous_;
};
#endif

namespace detail {
// The platform's own list (window_list_<platform>.cpp).
std::optional<std::vector<WindowInfo>> system_on_screen_windows();
}  // namespace detail

}  // namespace oxtaven::platform
