#include "account/toml/toml_guard.h"

#include <cstddef>

namespace oxtaven::toml_guard {
namespace {

constexpr std::size_t kStop = std::string_view::npos;

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The index just past the string that starts at `i`, or kStop when it never closes (on its line,
// for single-line strings) or is multi-line where `multi_line` is false.
std::size_t skip_string(std::string_view text, std::size_t i, bool multi_line) {
  const char quote = text[i];
  const bool escapes = quote == '"';
  const std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
  if (text.substr(i, 3) == triple) {
    if (!multi_line) return kStop;
    for (std::size_t j = i + 3; j < text.size(); ++j) {
      if (escapes && text[j] == '\\') {
        ++j;
        continue;
      }
      if (text.substr(j, 3) != triple) continue;
      j += 3;
      // Up to two quotation marks may end the content right before the closing ones.
      for (int extra = 0; extra < 2 && j < text.size() && text[j] == quote; ++extra) ++j;
      return j;
    }
    return kStop;
  }
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] == '\n') return kStop;
    if (escapes && text[j] == '\\') {
      ++j;
      continue;
    }
    if (text[j] == quote) return j + 1;
  }
  return kStop;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The index just past the closing bracket of the table header at `i`, or kStop when a key of it
// does not start with a bare-key character or a quote.
std::size_t skip_header(std::string_view text, std::size_t i) {
  std::size_t j = i + 1;
  if (j < text.size() && text[j] == '[') ++j;
  for (;;) {
    while (j < text.size() && blank(text[j])) ++j;
    if (j >= text.size()) return kStop;
    if (is_bare_key_char(text[j])) {
      while (j < text.size() && is_bare_key_char(text[j])) ++j;
    } else if (text[j] == '"' || text[j] == '\'') {
      j = skip_string(text, j, false);
      if (j == kStop) return kStop;
    } else {
      return kStop;
    }
    while (j < text.size() && blank(text[j])) ++j;
    if (j < text.size() && text[j] == '.') {
      ++j;
      continue;
    }
    if (j < text.size() && text[j] == ']') return j + 1;
    return kStop;
  }
}

}  // namespace

bool safe_for_parser(std::string_view text) {
  int nesting = 0;              // open arrays and inline tables of the current value
  bool statement_start = true;  // only blanks since the last line feed outside any value
  // A leading byte-order mark is the one non-ASCII character allowed outside strings.
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      statement_start = nesting == 0;
      ++i;
    } else if (blank(c) || c == '\r') {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    } else if (c == '"' || c == '\'') {
      i = skip_string(text, i, true);
      if (i == kStop) return false;
      statement_start = false;
    } else if (c == '[' && statement_start) {
      i = skip_header(text, i);
      if (i == kStop) return false;
      statement_start = false;
    } else {
      if (c == '[' || c == '{') ++nesting;
      if ((c == ']' || c == '}') && nesting > 0) --nesting;
      statement_start = false;
      ++i;
    }
  }
  return true;
}

}  // namespace oxtaven::toml_guard
