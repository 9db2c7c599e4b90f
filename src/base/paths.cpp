#include "base/paths.h"

#include <cstdlib>

#ifndef OXTAVEN_APP_IDENTIFIER
#error "OXTAVEN_APP_IDENTIFIER must be set by the build"
#endif

namespace oxtaven {

std::string_view app_identifier() { return OXTAVEN_APP_IDENTIFIER; }

Result<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail("HOME is not set");
  return std::filesystem::path(home);
}

std::filesystem::path app_identifier_dir(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / std::string(app_identifier());
}

}  // namespace oxtaven
