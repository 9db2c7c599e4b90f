#pragma once
// Finds the inline scripts of an HTML page: each <script> element without a src attribute. Their
// exact text is what a page's content security policy must hash.
#include <string_view>
#include <vector>

namespace oxtaven::tools {

std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace oxtaven::tools
