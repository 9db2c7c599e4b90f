// The structure of the strict JSON reader: values, containers and error positions, step for
// step as serde_json's deserializer takes them.
#include <algorithm>
#include <limits>
#include <string>

#include "base/strict_json_reader.h"
#include "base/strict_json_text.h"

namespace oxtaven::strict_json::detail {

// ---- Errors ------------------------------------------------------------------------------------

bool Reader::fail_at(std::string text, std::size_t at) {
  if (!failed_) {
    failed_ = true;
    placed_ = true;
    error_at_ = at;
    error_ = std::move(text);
  }
  return false;
}

bool Reader::error(std::string_view text) { return fail_at(std::string(text), index_); }

bool Reader::peek_error(std::string_view text) {
  return fail_at(std::string(text), std::min(text_.size(), index_ + 1));
}

void Reader::fail_unplaced(std::string text) {
  if (failed_) return;
  failed_ = true;
  placed_ = false;
  error_ = std::move(text);
}

void Reader::place_pending_error() {
  if (failed_ && !placed_) {
    placed_ = true;
    error_at_ = index_;
  }
}

void Reader::missing_field(std::string_view key) { fail_unplaced("missing field `" + std::string(key) + "`"); }

void Reader::duplicate_field(std::string_view key) {
  fail_unplaced("duplicate field `" + std::string(key) + "`");
}

void Reader::invalid_length(std::size_t length, const Expected& exp) {
  fail_unplaced("invalid length " + std::to_string(length) + ", expected " + expected_text(exp));
}

std::string Reader::error_text() const {
  if (!placed_) return error_;
  const std::string_view before = text_.substr(0, error_at_);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  const auto line = 1 + std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
  return error_ + " at line " + std::to_string(line) + " column " + std::to_string(error_at_ - line_start);
}

// ---- Layout ------------------------------------------------------------------------------------

int Reader::skip_whitespace() {
  for (;;) {
    const int c = peek();
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
}

bool Reader::enter() {
  if (--remaining_depth_ == 0) return peek_error(kRecursionLimitExceeded);
  ++index_;
  first_[static_cast<std::size_t>(128 - remaining_depth_)] = true;
  return true;
}

bool Reader::peek_invalid_type(const Expected& exp) {
  std::string unexpected;
  switch (const int c = peek()) {
    case 'n':
    case 't':
    case 'f': {
      ++index_;
      const std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
      if (!parse_ident(rest)) return false;
      unexpected = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    }
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      if (c == '-') ++index_;
      Number n{};
      if (!parse_integer(c != '-', n)) return false;
      unexpected = n.kind == Number::kUnsigned ? unexpected_unsigned(n.u)
                   : n.kind == Number::kSigned ? unexpected_signed(n.i)
                                               : unexpected_float(n.f);
      break;
    }
    case '"': {
      ++index_;
      std::string_view s;
      if (!parse_str(scratch_, s)) return false;
      unexpected = unexpected_string(s);
      break;
    }
    case '[': unexpected = "sequence"; break;
    case '{': unexpected = "map"; break;
    default: return peek_error(kExpectedSomeValue);
  }
  return fail_at(invalid_type(unexpected, exp), index_);
}

// ---- Scalars -----------------------------------------------------------------------------------

bool Reader::read_bool(bool& out) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofWhileParsingValue);
  if (c == 't' || c == 'f') {
    ++index_;
    if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
    out = c == 't';
    return true;
  }
  return peek_invalid_type({Want::kBool});
}

bool Reader::read_string(std::string& out) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofWhileParsingValue);
  if (c != '"') return peek_invalid_type({Want::kString});
  ++index_;
  std::string_view s;
  if (!parse_str(scratch_, s)) return false;
  out.assign(s);
  return true;
}

bool Reader::read_number(Number& out, const Expected& exp) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofWhileParsingValue);
  if (c == '-') {
    ++index_;
    return parse_integer(false, out);
  }
  if (c >= '0' && c <= '9') return parse_integer(true, out);
  return peek_invalid_type(exp);
}

bool Reader::read_unsigned(std::uint64_t& out, Want want) {
  const Expected exp{want};
  Number n{};
  if (!read_number(n, exp)) return false;
  const std::uint64_t max = want == Want::kU8    ? std::numeric_limits<std::uint8_t>::max()
                            : want == Want::kU16 ? std::numeric_limits<std::uint16_t>::max()
                            : want == Want::kU32 ? std::numeric_limits<std::uint32_t>::max()
                                                 : std::numeric_limits<std::uint64_t>::max();
  switch (n.kind) {
    case Number::kUnsigned:
      if (n.u > max) return fail_at(invalid_value(unexpected_unsigned(n.u), exp), index_);
      out = n.u;
      return true;
    case Number::kSigned:
      return fail_at(invalid_value(unexpected_signed(n.i), exp), index_);
    case Number::kFloat:
      break;
  }
  return fail_at(invalid_type(unexpected_float(n.f), exp), index_);
}

bool Reader::read_signed(std::int64_t& out, Want want) {
  const Expected exp{want};
  Number n{};
  if (!read_number(n, exp)) return false;
  const int bits = want == Want::kI8 ? 8 : want == Want::kI16 ? 16 : want == Want::kI32 ? 32 : 64;
  const std::int64_t max = bits == 64 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t{1} << (bits - 1)) - 1;
  const std::int64_t min = -max - 1;
  switch (n.kind) {
    case Number::kUnsigned:
      if (n.u > static_cast<std::uint64_t>(max)) return fail_at(invalid_value(unexpected_unsigned(n.u), exp), index_);
      out = static_cast<std::int64_t>(n.u);
      return true;
    case Number::kSigned:
      if (n.i < min) return fail_at(invalid_value(unexpected_signed(n.i), exp), index_);
      out = n.i;
      return true;
    case Number::kFloat:
      break;
  }
  return fail_at(invalid_type(unexpected_float(n.f), exp), index_);
}

bool Reader::read_double(double& out) {
  Number n{};
  if (!read_number(n, {Want::kF64})) return false;
  out = n.kind == Number::kUnsigned ? static_cast<double>(n.u)
        : n.kind == Number::kSigned ? static_cast<double>(n.i)
                                    : n.f;
  return true;
}

bool Reader::take_null(bool& was_null) {
  was_null = skip_whitespace() == 'n';
  if (!was_null) return true;
  ++index_;
  return parse_ident("ull");
}

bool Reader::variant_name(std::span<const std::string_view> names, std::size_t& index) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofWhileParsingValue);
  if (c != '"') return peek_invalid_type({Want::kVariantIdentifier});
  ++index_;
  std::string_view name;
  if (!parse_str(scratch_, name)) return false;
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return fail_at(unknown_variant(name, names), index_);
  index = static_cast<std::size_t>(found - names.begin());
  return true;
}

bool Reader::read_variant(std::span<const std::string_view> names, std::size_t& index) {
  const int c = skip_whitespace();
  if (c == '"') return variant_name(names, index);
  if (c < 0) return peek_error(kEofWhileParsingValue);
  if (c != '{') return peek_error(kExpectedSomeValue);
  // {"name": null}
  if (!enter() || !variant_name(names, index) || !colon()) return false;
  const int v = skip_whitespace();
  if (v < 0) return peek_error(kEofWhileParsingValue);
  if (v != 'n') return peek_invalid_type({Want::kUnit});
  ++index_;
  if (!parse_ident("ull")) return false;
  ++remaining_depth_;
  const int end = skip_whitespace();
  if (end == '}') {
    ++index_;
    return true;
  }
  return error(end < 0 ? kEofWhileParsingObject : kExpectedSomeValue);
}

// ---- Containers --------------------------------------------------------------------------------

bool Reader::open_seq(const Expected& exp) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofWhileParsingValue);
  return c == '[' ? enter() : peek_invalid_type(exp);
}

bool Reader::open_map(const Expected& exp) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofWhileParsingValue);
  return c == '{' ? enter() : peek_invalid_type(exp);
}

bool Reader::open_struct(const Expected& exp, bool array_form, bool& is_array) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofWhileParsingValue);
  if (c != '{' && !(c == '[' && array_form)) return peek_invalid_type(exp);
  is_array = c == '[';
  return enter();
}

bool Reader::next_element(bool& has) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofWhileParsingList);
  bool& first = first_[static_cast<std::size_t>(128 - remaining_depth_)];
  has = c != ']';
  if (!has) return true;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return peek_error(kExpectedListCommaOrEnd);
  ++index_;
  const int next = skip_whitespace();
  if (next == ']') return peek_error(kTrailingComma);
  if (next < 0) return peek_error(kEofWhileParsingValue);
  return true;
}

bool Reader::next_key(bool& has) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofWhileParsingObject);
  bool& first = first_[static_cast<std::size_t>(128 - remaining_depth_)];
  has = c != '}';
  if (!has) return true;
  if (first) {
    first = false;
    if (c != '"') return peek_error(kKeyMustBeAString);
  } else if (c == ',') {
    ++index_;
    const int next = skip_whitespace();
    if (next == '}') return peek_error(kTrailingComma);
    if (next < 0) return peek_error(kEofWhileParsingValue);
    if (next != '"') return peek_error(kKeyMustBeAString);
  } else {
    return peek_error(kExpectedObjectCommaOrEnd);
  }
  ++index_;
  return parse_str(key_scratch_, key_);
}

bool Reader::colon() {
  const int c = skip_whitespace();
  if (c == ':') {
    ++index_;
    return true;
  }
  return peek_error(c < 0 ? kEofWhileParsingObject : kExpectedColon);
}

bool Reader::end_seq(bool report) {
  const int c = skip_whitespace();
  if (c == ']') {
    ++index_;
    return true;
  }
  if (c == ',') {
    ++index_;
    const int next = skip_whitespace();
    return report && peek_error(next == ']' ? kTrailingComma : kTrailingCharacters);
  }
  return report && peek_error(c < 0 ? kEofWhileParsingList : kTrailingCharacters);
}

bool Reader::end_map(bool report) {
  const int c = skip_whitespace();
  if (c == '}') {
    ++index_;
    return true;
  }
  if (!report) return false;
  return peek_error(c == ',' ? kTrailingComma : c < 0 ? kEofWhileParsingObject : kTrailingCharacters);
}

bool Reader::close_seq(bool ok) {
  ++remaining_depth_;
  if (ok) return end_seq(true);
  if (failed_ && !placed_) {
    end_seq(false);
    place_pending_error();
  }
  return false;
}

bool Reader::close_map(bool ok) {
  ++remaining_depth_;
  if (ok) return end_map(true);
  if (failed_ && !placed_) {
    end_map(false);
    place_pending_error();
  }
  return false;
}

bool Reader::finish() {
  if (failed_) return false;
  return skip_whitespace() < 0 || peek_error(kTrailingCharacters);
}

}  // namespace oxtaven::strict_json::detail
