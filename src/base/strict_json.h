#pragma once
// The one strict JSON reader of the program.
//
// It reads a document the way serde_json with serde's derived readers does, and fails with
// their texts, position included: "<detail> at line L column C", where L counts from 1 and C is
// the number of bytes of that line consumed when the reader stopped (0 at the start of a line).
//
// Rules:
// - The input is one JSON value in UTF-8; only space, tab, CR and LF may follow it
//   ("trailing characters"). Strings read into values must be valid UTF-8, with \uXXXX
//   surrogates paired. The values of skipped keys are only checked for JSON syntax.
// - A record is a JSON object. An array of its fields in declaration order is accepted only
//   when the record opts in (`accepting_array()`).
// - Keys are compared exactly after unescaping. Unlisted keys are skipped with their values;
//   a listed key given twice fails ("duplicate field `k`"), even with equal values.
// - An absent key fails ("missing field `k`"), except for a std::optional / std::unique_ptr
//   member (absent or null -> empty) and for a field declared `or_default`, which keeps the
//   value the member has in a value-initialised record (its default member initialiser).
//   The absent check runs in field order.
// - Types are strict: strings, numbers and booleans never convert; an integer member takes
//   only an integer written without fraction or exponent that fits its exact type; null is
//   accepted only by optional members.
// - Arrays and objects read into values nest at most 127 levels ("recursion limit exceeded");
//   the value of a skipped key may nest deeper.
//
// Declaring a record: a function `json_record(strict_json::Tag<R>)` in R's own namespace
// (found by argument-dependent lookup) returns the record's name and its field table:
//
//   struct Permissions { std::uint32_t mode = 0; };
//   constexpr auto json_record(strict_json::Tag<Permissions>) {
//     return strict_json::record("Permissions", strict_json::field("mode", &Permissions::mode));
//   }
//   Result<Permissions> p = strict_json::read<Permissions>(bytes);
//
// A string enum is declared the same way with `json_enum`:
//
//   constexpr auto json_enum(strict_json::Tag<State>) {
//     return strict_json::variants<State>({{"running", State::kRunning}, {"stopped", State::kStopped}});
//   }
//
// Member types read: bool; every integer type of 8 to 64 bits; double; std::string; records;
// enums with a `json_enum` table; std::optional<T> and std::unique_ptr<T> (null or absent is
// empty); std::vector<T>, std::deque<T>, CappedList<T, Keep> (a vector that keeps at most Keep
// elements, see strict_json_declare.h); std::map<std::string, T> (a key given twice keeps the
// last value); std::tuple / std::pair (a fixed-length array); std::array<T, N>; and
// nlohmann::json / nlohmann::ordered_json, kept as parsed.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/strict_json_declare.h"
#include "base/strict_json_decode.h"

namespace oxtaven::strict_json {

// Reads the whole text as one T. T is default-constructible; `or_default` fields keep the
// values a value-initialised T has.
template <class T>
Result<T> read(std::string_view text) {
  detail::Reader reader(text);
  T value{};
  if (!detail::decode(reader, value) || !reader.finish()) return fail(reader.error_text());
  return value;
}

// The whole document as a value: same syntax, depth and UTF-8 rules, same texts. Objects keep
// the last value of a repeated key (in its first position for ordered_json).
Result<nlohmann::json> parse(std::string_view text);
Result<nlohmann::ordered_json> parse_ordered(std::string_view text);

}  // namespace oxtaven::strict_json
