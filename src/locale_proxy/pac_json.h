#pragma once
// Compact JSON strings and string arrays as the generated PAC texts embed them.
#include <string>
#include <string_view>
#include <vector>

namespace oxtaven::macos_proxy_runtime {

// RFC 8259 escaping, non-ASCII kept as it is (invalid UTF-8 replaced by U+FFFD).
std::string json_string(std::string_view text);
std::string json_string_array(const std::vector<std::string>& items);

}  // namespace oxtaven::macos_proxy_runtime
