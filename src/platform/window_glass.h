#pragma once
// The main window's native look: the traffic-light buttons' place and the glass sidebar behind the
// web view, whose clarity the page can change.
//
// Every function runs on the main thread. Nothing reports an error: a platform without the glass
// view answers false from sidebar::install, and later clarity changes then touch nothing.
#include <nlohmann/json.hpp>

namespace oxtaven::window_glass {

// Recorded once by the setup hook; answered by `window_glass_capabilities`.
struct GlassCapabilities {
  bool native_window = false;   // the main window was found at setup
  bool native_sidebar = false;  // the glass sidebar was installed
};

// {"nativeWindow": ..., "nativeSidebar": ...}, in this order.
inline void to_json(nlohmann::ordered_json& j, const GlassCapabilities& c) {
  j = nlohmann::ordered_json::object();
  j["nativeWindow"] = c.native_window;
  j["nativeSidebar"] = c.native_sidebar;
}

// The three alphas that one clarity value gives, always applied together.
struct ClarityAlphas {
  double backdrop = 0;
  double frost = 0;
  double clear = 0;
};

// Clarity c is clamped to [0, 1], a value that is not finite counting as 0 (so +inf is 0, not 1):
// backdrop 0.94 * (1 - c), frost 1 - c, clear 1 - 0.55 * c.
ClarityAlphas clarity_alphas(double clarity);

// The platform's window handle (a GtkWindow* on Linux), or null.
using NativeWindow = void*;

namespace traffic_lights {
// Puts the close, minimise and zoom buttons at their fixed place; repeated on resize and focus.
void place(NativeWindow window);
}  // namespace traffic_lights

namespace sidebar {
// Lays the glass views behind the web view; answers whether they were installed.
bool install(NativeWindow window);
// Applies the alphas (and the appearance colours) to the views that install kept.
void set_clarity(NativeWindow window, const ClarityAlphas& alphas);
}  // namespace sidebar

}  // namespace oxtaven::window_glass
