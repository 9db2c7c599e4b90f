// Tokens of the strict JSON reader: literals, numbers and strings, read the way serde_json's
// slice reader reads them, so that values and error positions agree with it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/strict_json_reader.h"
#include "base/strict_json_text.h"
#include "base/text.h"

namespace oxtaven::strict_json::detail {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// True when a * 10 + b would exceed `limit`.
constexpr bool overflows(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
  return a >= limit / 10 && (a > limit / 10 || b > limit % 10);
}

// 1e0 .. 1e308, each the correctly rounded double.
const std::array<double, 309>& powers_of_ten() {
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::strtod(("1e" + std::to_string(i)).c_str(), nullptr);
    return t;
  }();
  return table;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    const int c = peek();
    if (c < 0) return error(kEofWhileParsingValue);
    ++index_;
    if (c != static_cast<unsigned char>(expected)) return error(kExpectedSomeIdent);
  }
  return true;
}

// ---- Numbers -----------------------------------------------------------------------------------
// Integers stay exact while they fit 64 bits; anything else becomes a double computed as
// serde_json computes it by default (significand times or over a power of ten).

bool Reader::parse_integer(bool positive, Number& out) {
  const int first = peek();
  if (first < 0) return error(kEofWhileParsingValue);
  ++index_;
  if (first == '0') {
    if (is_digit(peek())) return peek_error(kInvalidNumber);
    return parse_number(positive, 0, out);
  }
  if (first < '1' || first > '9') return error(kInvalidNumber);
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  for (;;) {
    const int c = peek();
    if (!is_digit(c)) return parse_number(positive, significand, out);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (overflows(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
      out.kind = Number::kFloat;
      return parse_long_integer(positive, significand, out.f);
    }
    ++index_;
    significand = significand * 10 + digit;
  }
}

bool Reader::parse_number(bool positive, std::uint64_t significand, Number& out) {
  const int c = peek();
  if (c == '.' || c == 'e' || c == 'E') {
    out.kind = Number::kFloat;
    return c == '.' ? parse_decimal(positive, significand, 0, out.f) : parse_exponent(positive, significand, 0, out.f);
  }
  if (positive) {
    out.kind = Number::kUnsigned;
    out.u = significand;
    return true;
  }
  const auto negated = static_cast<std::int64_t>(std::uint64_t{0} - significand);
  if (negated >= 0) {  // below i64's range, or -0
    out.kind = Number::kFloat;
    out.f = -static_cast<double>(significand);
  } else {
    out.kind = Number::kSigned;
    out.i = negated;
  }
  return true;
}

bool Reader::parse_decimal(bool positive, std::uint64_t significand, std::int64_t exponent_before, double& out) {
  ++index_;  // '.'
  std::int64_t exponent_after = 0;
  for (int c = peek(); is_digit(c); c = peek()) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (overflows(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
      return parse_decimal_overflow(positive, significand, exponent_before + exponent_after, out);
    }
    ++index_;
    significand = significand * 10 + digit;
    --exponent_after;
  }
  if (exponent_after == 0) return peek_error(peek() >= 0 ? kInvalidNumber : kEofWhileParsingValue);
  const std::int64_t exponent = exponent_before + exponent_after;
  const int c = peek();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent, out);
  return f64_from_parts(positive, significand, exponent, out);
}

bool Reader::parse_exponent(bool positive, std::uint64_t significand, std::int64_t starting_exp, double& out) {
  ++index_;  // 'e' or 'E'
  bool positive_exp = true;
  if (peek() == '+') {
    ++index_;
  } else if (peek() == '-') {
    ++index_;
    positive_exp = false;
  }
  const int first = peek();
  if (first < 0) return error(kEofWhileParsingValue);
  ++index_;
  if (!is_digit(first)) return error(kInvalidNumber);
  std::int64_t exp = first - '0';
  for (int c = peek(); is_digit(c); c = peek()) {
    ++index_;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (overflows(static_cast<std::uint64_t>(exp), digit, std::numeric_limits<std::int32_t>::max())) {
      return parse_exponent_overflow(positive, significand == 0, positive_exp, out);
    }
    exp = exp * 10 + static_cast<std::int64_t>(digit);
  }
  // The exponent is a saturating 32-bit sum.
  const std::int64_t sum = positive_exp ? starting_exp + exp : starting_exp - exp;
  const std::int64_t final_exp = std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max());
  return f64_from_parts(positive, significand, final_exp, out);
}

bool Reader::parse_long_integer(bool positive, std::uint64_t significand, double& out) {
  std::int64_t exponent = 0;
  for (;;) {
    const int c = peek();
    if (is_digit(c)) {
      ++index_;
      ++exponent;
    } else if (c == '.') {
      return parse_decimal(positive, significand, exponent, out);
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(positive, significand, exponent, out);
    } else {
      return f64_from_parts(positive, significand, exponent, out);
    }
  }
}

bool Reader::parse_decimal_overflow(bool positive, std::uint64_t significand, std::int64_t exponent, double& out) {
  // Further digits cannot change a 64-bit significand: they are skipped.
  while (is_digit(peek())) ++index_;
  const int c = peek();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent, out);
  return f64_from_parts(positive, significand, exponent, out);
}

bool Reader::parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exp, double& out) {
  if (!zero_significand && positive_exp) return error(kNumberOutOfRange);
  while (is_digit(peek())) ++index_;
  out = positive ? 0.0 : -0.0;
  return true;
}

bool Reader::f64_from_parts(bool positive, std::uint64_t significand, std::int64_t exponent, double& out) {
  const auto& pow10 = powers_of_ten();
  double f = static_cast<double>(significand);
  for (;;) {
    const std::uint64_t magnitude =
        exponent < 0 ? static_cast<std::uint64_t>(-exponent) : static_cast<std::uint64_t>(exponent);
    if (magnitude < pow10.size()) {
      if (exponent >= 0) {
        f *= pow10[magnitude];
        if (std::isinf(f)) return error(kNumberOutOfRange);
      } else {
        f /= pow10[magnitude];
      }
      break;
    }
    if (f == 0) break;
    if (exponent >= 0) return error(kNumberOutOfRange);
    f /= 1e308;
    exponent += 308;
  }
  out = positive ? f : -f;
  return true;
}

// ---- Strings -----------------------------------------------------------------------------------

void Reader::skip_to_escape() {
  while (index_ < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[index_]);
    if (c == '"' || c == '\\' || c < 0x20) return;
    ++index_;
  }
}

bool Reader::parse_str(std::string& scratch, std::string_view& out) {
  scratch.clear();
  bool copied = false;
  std::size_t start = index_;
  for (;;) {
    skip_to_escape();
    if (index_ == text_.size()) return error(kEofWhileParsingString);
    const char c = text_[index_];
    if (c == '"') {
      if (copied) {
        scratch.append(text_.substr(start, index_ - start));
        out = scratch;
      } else {
        out = text_.substr(start, index_ - start);
      }
      ++index_;
      // Checked once the closing quote is consumed, as serde_json does.
      if (!is_valid_utf8(out)) return error(kInvalidUnicodeCodePoint);
      return true;
    }
    if (c == '\\') {
      scratch.append(text_.substr(start, index_ - start));
      copied = true;
      ++index_;
      if (!parse_escape(scratch)) return false;
      start = index_;
      continue;
    }
    ++index_;
    return error(kControlCharacter);
  }
}

bool Reader::parse_escape(std::string& scratch) {
  const int c = peek();
  if (c < 0) return error(kEofWhileParsingString);
  ++index_;
  switch (c) {
    case '"': scratch += '"'; return true;
    case '\\': scratch += '\\'; return true;
    case '/': scratch += '/'; return true;
    case 'b': scratch += '\b'; return true;
    case 'f': scratch += '\f'; return true;
    case 'n': scratch += '\n'; return true;
    case 'r': scratch += '\r'; return true;
    case 't': scratch += '\t'; return true;
    case 'u': return parse_unicode_escape(scratch);
    default: return error(kInvalidEscape);
  }
}

bool Reader::parse_unicode_escape(std::string& scratch) {
  std::uint16_t n1 = 0;
  if (!decode_hex_escape(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error(kLoneLeadingSurrogate);
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    push_utf8(scratch, n1);
    return true;
  }
  // A leading surrogate must be followed at once by an escaped trailing one.
  for (char expected : {'\\', 'u'}) {
    const int c = peek();
    if (c < 0) return error(kEofWhileParsingString);
    ++index_;
    if (c != expected) return error(kUnexpectedEndOfHexEscape);
  }
  std::uint16_t n2 = 0;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error(kLoneLeadingSurrogate);
  push_utf8(scratch, ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

bool Reader::decode_hex_escape(std::uint16_t& out) {
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return error(kEofWhileParsingString);
  }
  int value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(static_cast<unsigned char>(text_[index_ + static_cast<std::size_t>(i)]));
    valid = valid && digit >= 0;
    value = value * 16 + (digit < 0 ? 0 : digit);
  }
  index_ += 4;
  if (!valid) return error(kInvalidEscape);
  out = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace oxtaven::strict_json::detail
