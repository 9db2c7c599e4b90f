#include "base/timings.h"

#include <cstdlib>
#include <string>

namespace oxtaven {

std::optional<std::string_view> keyed_list_value(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    auto end = list.find(';');
    std::string_view item = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    auto eq = item.find('=');
    if (eq != std::string_view::npos && item.substr(0, eq) == name) return item.substr(eq + 1);
  }
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> timing_override(std::string_view name) {
#ifdef OXTAVEN_TEST_HOOKS
  const char* env = std::getenv("OXTAVEN_TEST_TIMINGS");
  if (!env) return std::nullopt;
  auto value = keyed_list_value(env, name);
  if (!value) return std::nullopt;
  try {
    return std::chrono::milliseconds(std::stoll(std::string(*value)));
  } catch (...) {
    return std::nullopt;
  }
#else
  (void)name;
#endif
  return std::nullopt;
}

}  // namespace oxtaven
