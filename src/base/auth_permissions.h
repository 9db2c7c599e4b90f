#pragma once
// Modes of credential files: capture a file's mode, make a path private, and put a captured mode
// back exactly.
#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "base/strict_json.h"

namespace oxtaven::auth_cache_permissions {

// The full st_mode, file-type bits included (0100600 for a private regular file).
struct Permissions {
  std::uint32_t mode = 0;
  friend bool operator==(const Permissions&, const Permissions&) = default;
};

// stat(2) following symbolic links.
Result<Permissions> capture(const std::filesystem::path& path);
// 0700 for a folder (following links), 0600 for anything else, including a path that cannot be examined.
Status protect(const std::filesystem::path& path);
// chmod to the saved mode, then capture again: the result must equal the saved mode exactly,
// so a path that now names another kind of file is refused.
Status restore(const std::filesystem::path& path, const Permissions& saved);

// Stored as {"mode": <number>} inside the auth-cache records; `mode` is required.
inline auto json_record(strict_json::Tag<Permissions>) {
  return strict_json::record("Permissions", strict_json::field("mode", &Permissions::mode));
}

}  // namespace oxtaven::auth_cache_permissions
