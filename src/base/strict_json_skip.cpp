// Skipping the values of unlisted keys. As in serde_json, a skipped value is only checked for
// JSON syntax: its strings are not checked for UTF-8 or paired surrogates, its numbers are not
// converted (so not range-checked), and it may nest without limit.
#include <string>

#include "base/strict_json_reader.h"
#include "base/strict_json_text.h"

namespace oxtaven::strict_json::detail {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

bool Reader::skip_value() {
  // Iterative, with the open brackets on a stack: a skipped value may nest without limit.
  std::string open;
  char enclosing = 0;
  for (;;) {
    const int c = skip_whitespace();
    if (c < 0) return peek_error(kEofWhileParsingValue);
    char frame = 0;
    switch (c) {
      case 'n': ++index_; if (!parse_ident("ull")) return false; break;
      case 't': ++index_; if (!parse_ident("rue")) return false; break;
      case 'f': ++index_; if (!parse_ident("alse")) return false; break;
      case '-': ++index_; if (!ignore_integer()) return false; break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (!ignore_integer()) return false;
        break;
      case '"': ++index_; if (!ignore_str()) return false; break;
      case '[':
      case '{':
        if (enclosing != 0) open += enclosing;
        enclosing = 0;
        ++index_;
        frame = static_cast<char>(c);
        break;
      default:
        return peek_error(kExpectedSomeValue);
    }
    bool accept_comma = false;
    if (frame == 0) {
      accept_comma = true;
      if (enclosing != 0) {
        frame = enclosing;
        enclosing = 0;
      } else if (!open.empty()) {
        frame = open.back();
        open.pop_back();
      } else {
        return true;
      }
    }
    for (;;) {
      const int next = skip_whitespace();
      if (next == ',' && accept_comma) {
        ++index_;
        break;
      }
      const bool closes = (next == ']' && frame == '[') || (next == '}' && frame == '{');
      if (!closes) {
        if (next < 0) return peek_error(frame == '[' ? kEofWhileParsingList : kEofWhileParsingObject);
        if (accept_comma) return peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
        break;
      }
      ++index_;
      if (open.empty()) return true;
      frame = open.back();
      open.pop_back();
      accept_comma = true;
    }
    if (frame == '{') {
      const int quote = skip_whitespace();
      if (quote != '"') return peek_error(quote < 0 ? kEofWhileParsingObject : kKeyMustBeAString);
      ++index_;
      if (!ignore_str()) return false;
      const int sep = skip_whitespace();
      if (sep != ':') return peek_error(sep < 0 ? kEofWhileParsingObject : kExpectedColon);
      ++index_;
    }
    enclosing = frame;
  }
}

bool Reader::ignore_integer() {
  const int first = peek();
  if (first >= 0) ++index_;
  if (first == '0') {
    if (is_digit(peek())) return peek_error(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) ++index_;
  } else {
    return error(kInvalidNumber);
  }
  const int c = peek();
  if (c == '.') return ignore_decimal();
  if (c == 'e' || c == 'E') return ignore_exponent();
  return true;
}

bool Reader::ignore_decimal() {
  ++index_;
  bool any_digit = false;
  while (is_digit(peek())) {
    ++index_;
    any_digit = true;
  }
  if (!any_digit) return peek_error(kInvalidNumber);
  const int c = peek();
  if (c == 'e' || c == 'E') return ignore_exponent();
  return true;
}

bool Reader::ignore_exponent() {
  ++index_;
  if (peek() == '+' || peek() == '-') ++index_;
  const int first = peek();
  if (first >= 0) ++index_;
  if (!is_digit(first)) return error(kInvalidNumber);
  while (is_digit(peek())) ++index_;
  return true;
}

bool Reader::ignore_str() {
  for (;;) {
    skip_to_escape();
    if (index_ == text_.size()) return error(kEofWhileParsingString);
    const char c = text_[index_];
    if (c == '"') {
      ++index_;
      return true;
    }
    if (c != '\\') return error(kControlCharacter);
    ++index_;
    if (!ignore_escape()) return false;
  }
}

bool Reader::ignore_escape() {
  const int c = peek();
  if (c < 0) return error(kEofWhileParsingString);
  ++index_;
  switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return true;
    case 'u': {
      std::uint16_t ignored = 0;
      return decode_hex_escape(ignored);  // any code unit, paired or not
    }
    default:
      return error(kInvalidEscape);
  }
}

}  // namespace oxtaven::strict_json::detail
