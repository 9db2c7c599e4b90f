#pragma once
// Shared between the sys sources; not part of the library's interface.
#include <optional>
#include <string>
#include <string_view>

namespace oxtaven::codex_mac_engine::sys::detail {

// One Info.plist key through PlistBuddy, Unicode-trimmed; nothing when empty or on any failure.
// With `check_metadata`, nothing is run when the Info.plist cannot be stat'ed.
std::optional<std::string> plist_value(std::string_view bundle, std::string_view key, bool check_metadata);

}  // namespace oxtaven::codex_mac_engine::sys::detail
