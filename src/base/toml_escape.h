#pragma once
#include <string>
#include <string_view>

namespace oxtaven::connect {

// The content of a TOML basic string (without the surrounding quotes) that reads back as `text`.
// Tab, LF, CR, '"' and '\' get their short escapes; every other control character
// (U+0000..U+001F, U+007F..U+009F) becomes \uXXXX in upper-case hex; all else is copied.
std::string escape_toml_string(std::string_view text);

}  // namespace oxtaven::connect
