#include "base/strict_json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace oxtaven::strict_json::detail {
namespace {

std::string quoted_number(std::string_view kind, std::string_view digits) {
  std::string out(kind);
  out += " `";
  out += digits;
  out += '`';
  return out;
}

// Rust prints a character of a string's Debug form escaped when it is a grapheme extender or
// not printable (general categories Zs except the space, Zl, Zp, Cc, Cf, Cs, Co, Cn).
bool needs_unicode_escape(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
      return c != ' ';
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string expected_text(const Expected& exp) {
  switch (exp.want) {
    case Want::kBool: return "a boolean";
    case Want::kString: return "a string";
    case Want::kU8: return "u8";
    case Want::kU16: return "u16";
    case Want::kU32: return "u32";
    case Want::kU64: return "u64";
    case Want::kI8: return "i8";
    case Want::kI16: return "i16";
    case Want::kI32: return "i32";
    case Want::kI64: return "i64";
    case Want::kF64: return "f64";
    case Want::kSequence: return "a sequence";
    case Want::kMap: return "a map";
    case Want::kUnit: return "unit";
    case Want::kVariantIdentifier: return "variant identifier";
    case Want::kStruct: return "struct " + std::string(exp.name);
    case Want::kStructElements:
      return "struct " + std::string(exp.name) + " with " + std::to_string(exp.count) +
             (exp.count == 1 ? " element" : " elements");
    case Want::kTuple: return "a tuple of size " + std::to_string(exp.count);
    case Want::kArray: return "an array of length " + std::to_string(exp.count);
  }
  return {};
}

std::string unexpected_unsigned(std::uint64_t v) { return quoted_number("integer", std::to_string(v)); }
std::string unexpected_signed(std::int64_t v) { return quoted_number("integer", std::to_string(v)); }
std::string unexpected_float(double v) { return quoted_number("floating point", format_float(v)); }
std::string unexpected_string(std::string_view s) { return "string " + debug_string(s); }

std::string invalid_type(std::string_view unexpected, const Expected& exp) {
  return "invalid type: " + std::string(unexpected) + ", expected " + expected_text(exp);
}

std::string invalid_value(std::string_view unexpected, const Expected& exp) {
  return "invalid value: " + std::string(unexpected) + ", expected " + expected_text(exp);
}

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(variant) + "`, ";
  auto tick = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  switch (names.size()) {
    case 0: return out + "there are no variants";
    case 1: return out + "expected " + tick(names[0]);
    case 2: return out + "expected " + tick(names[0]) + " or " + tick(names[1]);
    default:
      out += "expected one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += tick(names[i]);
      }
      return out;
  }
}

std::string format_float(double v) {
  if (v != v) return "NaN";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  std::string out;
  if (v < 0) {
    out += '-';
    v = -v;
  }
  if (v > 1.7976931348623157e308) return out + "inf";

  // Shortest round-trip digits, as "d.ddde+XX".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // 10^(kk-1) <= value < 10^kk

  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string debug_string(std::string_view s) {
  std::string out = "\"";
  std::int32_t i = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto size = static_cast<std::int32_t>(s.size());
  while (i < size) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    switch (c) {
      case '\0': out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (c < 0 || needs_unicode_escape(c)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c < 0 ? 0xFFFD : c));
      out += hex;
    } else {
      out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

}  // namespace oxtaven::strict_json::detail
