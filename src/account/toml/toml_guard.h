#pragma once
// A pre-check of config.toml text for shapes that the system's toml++ (3.3) cannot refuse
// cleanly: a table header whose first key is missing (`[` then a line feed, a comment or `]`)
// reaches an assertion, and a code point between U+00A1 and U+0499 right after a key or a value
// reaches an unreachable point, undefined behaviour in a release build.
//
// Every text refused here is invalid TOML anyway: outside strings and comments TOML allows only
// ASCII, and a header's keys start with a bare-key character or a quote.
#include <string_view>

namespace oxtaven::toml_guard {

// False when the text must be refused before toml++ reads it.
bool safe_for_parser(std::string_view text);

}  // namespace oxtaven::toml_guard
