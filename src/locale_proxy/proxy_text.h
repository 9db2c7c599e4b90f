#pragma once
// Line handling shared by the readers of tool output and of manual proxy texts.
#include <string_view>
#include <vector>

namespace oxtaven::system_locale_proxy {

// Splits at "\n", dropping one "\r" before each "\n"; a last line without "\n" counts and an
// empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace oxtaven::system_locale_proxy
