#pragma once
// The persistent Chinese patch of an installed app bundle, told by a marker file inside it, and
// the user's choice of the localisation fallback.
//
// Marker: Contents/Resources/oxtaven-persistent-locale.json, a JSON object with `format` (1 or 2)
// and `patchedAsar` (the lower-case hex SHA-256 of Contents/Resources/app.asar). Only read here.
// Choice file: chatgpt-locale-patch in the application support folder, "auto\n" while the
// fallback is on, absent while it is off; written in place.
#include <filesystem>

#include "base/error.h"

namespace oxtaven::codex_persistent_locale {

inline constexpr const char* kMarkerRelativePath = "Contents/Resources/oxtaven-persistent-locale.json";
inline constexpr const char* kAsarRelativePath = "Contents/Resources/app.asar";
inline constexpr const char* kChoiceFileName = "chatgpt-locale-patch";

// Whether the marker is well formed and names the current app.asar's digest. Any error: false.
bool is_patched(const std::filesystem::path& bundle);

// is_patched, and the bundle still passes `codesign --verify --deep --strict`. Any error: false.
bool is_patched_verified(const std::filesystem::path& bundle);

// Switches the fallback on (writes "auto\n", creating folders) or off (deletes the file; a
// missing file is success). Errors: "HOME is not set"; "保存汉化方式失败: " + the system's error.
Status set_patch_fallback(bool enabled);

}  // namespace oxtaven::codex_persistent_locale
