#pragma once
// Error texts of the strict JSON reader, worded as serde and serde_json word them.
// Internal to strict_json_*.cpp.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/strict_json_reader.h"

namespace oxtaven::strict_json::detail {

inline constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
inline constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
inline constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
inline constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedSomeIdent = "expected ident";
inline constexpr std::string_view kExpectedSomeValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicodeCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeAString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";

// What was expected: "u32", "a string", "struct Pending with 3 elements", ...
std::string expected_text(const Expected& exp);

// Unexpected values: "integer `5`", "floating point `1.5`", "string \"x\"", ...
std::string unexpected_unsigned(std::uint64_t v);
std::string unexpected_signed(std::int64_t v);
std::string unexpected_float(double v);
std::string unexpected_string(std::string_view s);

std::string invalid_type(std::string_view unexpected, const Expected& exp);
std::string invalid_value(std::string_view unexpected, const Expected& exp);
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> names);

// A double as Rust's ryu prints it: shortest round-trip digits, "1.0", "1e20", "1.5e-7".
std::string format_float(double v);
// A string as Rust's `{:?}` prints it, quotes included.
std::string debug_string(std::string_view s);

}  // namespace oxtaven::strict_json::detail
