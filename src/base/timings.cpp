#include "base/timings.h"

#include <cstdlib>
#include <string>

namespace oxtaven {

std::optional<std::chrono::milliseconds> timing_override(std::string_view name) {
#ifdef OXTAVEN_TEST_HOOKS
  const char* env = std::getenv("OXTAVEN_TEST_TIMINGS");
  if (!env) return std::nullopt;
  std::string_view rest(env);
  while (!rest.empty()) {
    auto end = rest.find(';');
    std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    auto eq = item.find('=');
    if (eq == std::string_view::npos || item.substr(0, eq) != name) continue;
    try {
      return std::chrono::milliseconds(std::stoll(std::string(item.substr(eq + 1))));
    } catch (...) {
      return std::nullopt;
    }
  }
#else
  (void)name;
#endif
  return std::nullopt;
}

}  // namespace oxtaven
