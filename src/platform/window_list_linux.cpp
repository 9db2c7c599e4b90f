// Linux gives no trustworthy window list with owners (see window_list.h).
#include "platform/window_list.h"

namespace oxtaven::platform::detail {

std::optional<std::vector<WindowInfo>> system_on_screen_windows() { return std::nullopt; }

}  // namespace oxtaven::platform::detail
