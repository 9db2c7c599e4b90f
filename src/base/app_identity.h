#pragma once
// The program's application identifier (reverse DNS) and the per-user folders named after it.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#ifndef OXTAVEN_APP_IDENTIFIER
#define OXTAVEN_APP_IDENTIFIER "com.oxtaven.desktop"
#endif

namespace oxtaven {

inline constexpr std::string_view kAppIdentifier = OXTAVEN_APP_IDENTIFIER;

// `$HOME/Library/Application Support/<identifier>`, with HOME read now; nothing when HOME is unset.
inline std::optional<std::filesystem::path> app_support_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::filesystem::path(home) / "Library" / "Application Support" / kAppIdentifier;
}

}  // namespace oxtaven
