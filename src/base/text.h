#pragma once
// Unicode helpers shared by every subsystem. All texts are UTF-8 in std::string.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace oxtaven {

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD (the same
// substitution Rust's from_utf8_lossy and WHATWG's decoder make).
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Removes characters with the Unicode White_Space property at both ends. Invalid UTF-8 is
// left untouched (it is never white space).
std::string_view trim_unicode(std::string_view text);

// The pieces of `text` between runs of Unicode White_Space, as views into `text`; never an empty
// piece. Invalid UTF-8 bytes are never white space.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// Unicode general category Cc: U+0000..U+001F and U+007F..U+009F.
bool is_control(char32_t c);
// True when the (valid or not) UTF-8 text holds any Cc character.
bool contains_control(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t char_count(std::string_view text);
// The longest prefix of `text` of at most `max_bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Full Unicode lower-casing (ICU, root locale), including multi-character mappings.
std::string to_lower_unicode(std::string_view text);

namespace commands {
// The text form of a path for result records: its bytes read as UTF-8, lossily.
std::string path_to_string(const std::filesystem::path& path);
}  // namespace commands

}  // namespace oxtaven
