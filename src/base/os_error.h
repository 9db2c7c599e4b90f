#pragma once
// The display form of an operating-system error, as users see it inside our error texts:
// "<description> (os error <n>)".
#include <cstring>
#include <string>
#include <system_error>

namespace oxtaven {

inline std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

inline std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace oxtaven
