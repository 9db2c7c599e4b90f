#include "platform/window_glass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oxtaven::window_glass {
namespace {

TEST(WindowGlass, ClarityGivesTheThreeAlphasClampedWithNonFiniteAsZero) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double clarity, backdrop, frost, clear;
  };
  const Case cases[] = {
      {0, 0.94, 1, 1},      {1, 0, 0, 0.45},          {0.5, 0.47, 0.5, 0.725},      {-3, 0.94, 1, 1},
      {7, 0, 0, 0.45},      {std::nan(""), 0.94, 1, 1}, {inf, 0.94, 1, 1},          {-inf, 0.94, 1, 1},
  };
  for (const auto& c : cases) {
    auto a = clarity_alphas(c.clarity);
    EXPECT_NEAR(a.backdrop, c.backdrop, 1e-12) << c.clarity;
    EXPECT_NEAR(a.frost, c.frost, 1e-12) << c.clarity;
    EXPECT_NEAR(a.clear, c.clear, 1e-12) << c.clarity;
  }
}

TEST(WindowGlass, LinuxHasNoSidebarAndTheCapabilitiesKeepTheirKeyOrder) {
  int fake_window = 0;
  EXPECT_FALSE(sidebar::install(&fake_window));
  sidebar::set_clarity(&fake_window, clarity_alphas(0.3));  // harmless without views
  traffic_lights::place(&fake_window);
  nlohmann::ordered_json j = GlassCapabilities{.native_window = true, .native_sidebar = false};
  EXPECT_EQ(j.dump(), R"({"nativeWindow":true,"nativeSidebar":false})");
}

}  // namespace
}  // namespace oxtaven::window_glass
