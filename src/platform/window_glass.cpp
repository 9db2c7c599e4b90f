#include "platform/window_glass.h"

#include <algorithm>
#include <cmath>

namespace oxtaven::window_glass {

ClarityAlphas clarity_alphas(double clarity) {
  const double c = std::isfinite(clarity) ? std::clamp(clarity, 0.0, 1.0) : 0.0;
  return ClarityAlphas{.backdrop = 0.94 * (1.0 - c), .frost = 1.0 - c, .clear = 1.0 - 0.55 * c};
}

}  // namespace oxtaven::window_glass
