// The window list, or the list a test put in its place.
#include "platform/window_list.h"

#include <mutex>
#include <utility>

namespace oxtaven::platform {

#ifdef OXTAVEN_TEST_HOOKS
namespace {
std::mutex g_source_mutex;
WindowListSource g_source;
}  // namespace

ScopedWindowList::ScopedWindowList(WindowListSource source) {
  std::lock_guard lock(g_source_mutex);
  previous_ = std::exchange(g_source, std::move(source));
}

ScopedWindowList::~ScopedWindowList() {
  std::lock_guard lock(g_source_mutex);
  g_source = std::move(previous_);
}
#endif

std::optional<std::vector<WindowInfo>> on_screen_windows() {
#ifdef OXTAVEN_TEST_HOOKS
  WindowListSource source;
  {
    std::lock_guard lock(g_source_mutex);
    source = g_source;
  }
  if (source) return source();
#endif
  return detail::system_on_screen_windows();
}

}  // namespace oxtaven::platform
