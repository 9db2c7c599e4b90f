// Linux has no glass effect view and GTK draws its own window buttons, so there is nothing to
// place and nothing to install; clarity changes reach no view.
#include "platform/window_glass.h"

namespace oxtaven::window_glass {

namespace traffic_lights {
void place(NativeWindow) {}
}  // namespace traffic_lights

namespace sidebar {
bool install(NativeWindow) { return false; }
void set_clarity(NativeWindow, const ClarityAlphas&) {}
}  // namespace sidebar

}  // namespace oxtaven::window_glass
