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
// empty); std::vector<T>, std::deque<T>; std::map<std::string, T> (a key given twice keeps the
// last value); std::tuple / std::pair (a fixed-length array); std::array<T, N>; and
// nlohmann::json / nlohmann::ordered_json, kept as parsed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace oxtaven::strict_json {

// ---- Declaring records and enums --------------------------------------------------------------

template <class T>
struct Tag {};

struct OrDefault {};
// Marks a field whose absent key keeps the member's default instead of failing.
inline constexpr OrDefault or_default{};

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  bool keeps_default;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member, false};
}
template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member, OrDefault) {
  return {key, member, true};
}

template <class R, class... F>
struct Record {
  std::string_view name;  // as the errors name it: "struct <name>"
  bool array_form;
  std::tuple<F...> fields;

  // Also accept the record as a JSON array of its fields in order; trailing fields declared
  // `or_default` may be left out.
  constexpr Record accepting_array() const {
    Record copy = *this;
    copy.array_form = true;
    return copy;
  }
};

template <class R, class... M>
constexpr Record<R, Field<R, M>...> record(std::string_view name, Field<R, M>... fields) {
  return {name, false, std::tuple<Field<R, M>...>(fields...)};
}

template <class E>
struct Variant {
  std::string_view name;
  E value;
};

template <class E, std::size_t N>
constexpr std::array<Variant<E>, N> variants(const Variant<E> (&items)[N]) {
  std::array<Variant<E>, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = items[i];
  return out;
}

// ---- Reading -----------------------------------------------------------------------------------

template <class T>
Result<T> read(std::string_view text);

// The whole document as a value: same syntax, depth and UTF-8 rules, same texts. Objects keep
// the last value of a repeated key (in its first position for ordered_json).
Result<nlohmann::json> parse(std::string_view text);
Result<nlohmann::ordered_json> parse_ordered(std::string_view text);

// ---- The decoding layer (templates over the parser in strict_json_*.cpp) ----------------------

namespace detail {

// What a reader expected, as the error texts word it.
enum class Want : std::uint8_t {
  kBool, kString, kU8, kU16, kU32, kU64, kI8, kI16, kI32, kI64, kF64,
  kSequence, kMap, kUnit, kVariantIdentifier, kStruct, kStructElements, kTuple, kArray,
};
struct Expected {
  Want want;
  std::string_view name = {};
  std::size_t count = 0;
};

// A pull parser that mirrors serde_json's deserializer step by step, so that errors carry the
// same texts and the same positions. Each call returns false once an error is recorded; the
// first error stays.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool read_bool(bool& out);
  bool read_string(std::string& out);
  // `want` names the integer type (kU8..kU64, kI8..kI64); its range is checked here.
  bool read_unsigned(std::uint64_t& out, Want want);
  bool read_signed(std::int64_t& out, Want want);
  bool read_double(double& out);
  bool read_value(nlohmann::json& out);
  bool read_value(nlohmann::ordered_json& out);
  // A unit variant: "name", or {"name": null}. `index` is the position in `names`.
  bool read_variant(std::span<const std::string_view> names, std::size_t& index);
  // Consumes a `null` if one comes next.
  bool take_null(bool& was_null);

  // Containers. open_* consume the opening bracket; close_* must follow, with ok = false when
  // reading the content failed (serde still looks for the closing bracket then, which moves
  // the position that record-level errors report).
  bool open_seq(const Expected& exp);
  bool open_map(const Expected& exp);
  bool open_struct(const Expected& exp, bool array_form, bool& is_array);
  bool next_element(bool& has);
  bool next_key(bool& has);
  std::string_view key() const { return key_; }  // valid until the next read
  bool colon();
  bool skip_value();
  bool close_seq(bool ok);
  bool close_map(bool ok);

  // Record-level failures; the enclosing close_* gives them their position.
  void missing_field(std::string_view key);
  void duplicate_field(std::string_view key);
  void invalid_length(std::size_t length, const Expected& exp);

  // After the top-level value: nothing but white space may follow.
  bool finish();
  std::string error_text() const;

 private:
  struct Number {
    enum Kind : std::uint8_t { kUnsigned, kSigned, kFloat } kind;
    std::uint64_t u;
    std::int64_t i;
    double f;
  };

  int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1; }
  int skip_whitespace();
  bool enter();
  bool end_seq(bool report);
  bool end_map(bool report);
  bool peek_invalid_type(const Expected& exp);
  bool read_number(Number& out, const Expected& exp);
  template <class J>
  bool build(J& out);

  // Scanning (strict_json_scan.cpp).
  bool parse_ident(std::string_view rest);
  bool parse_integer(bool positive, Number& out);
  bool parse_number(bool positive, std::uint64_t significand, Number& out);
  bool parse_decimal(bool positive, std::uint64_t significand, int exponent_before, double& out);
  bool parse_exponent(bool positive, std::uint64_t significand, int starting_exp, double& out);
  bool parse_long_integer(bool positive, std::uint64_t significand, double& out);
  bool parse_decimal_overflow(bool positive, std::uint64_t significand, int exponent, double& out);
  bool parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exp, double& out);
  bool f64_from_parts(bool positive, std::uint64_t significand, int exponent, double& out);
  bool ignore_integer();
  bool ignore_decimal();
  bool ignore_exponent();
  // After the opening quote. `out` views the text itself or `scratch`.
  bool parse_str(std::string& scratch, std::string_view& out);
  bool ignore_str();
  bool parse_escape(std::string& scratch);
  bool parse_unicode_escape(std::string& scratch);
  bool decode_hex_escape(std::uint16_t& out);
  bool ignore_escape();

  // Errors: at the consumed position (serde's `error`), one byte further (`peek_error`), or
  // without a position until a close_* fixes it.
  bool error(std::string_view text);
  bool peek_error(std::string_view text);
  bool fail_at(std::string text, std::size_t at);
  void fail_unplaced(std::string text);
  void place_pending_error();

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  std::array<bool, 128> first_{};  // per open container: no entry read yet
  std::string scratch_;
  std::string key_scratch_;
  std::string_view key_;
  bool failed_ = false;
  bool placed_ = false;
  std::size_t error_at_ = 0;
  std::string error_;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T, class D>
struct IsOptional<std::unique_ptr<T, D>> : std::true_type {};

template <class T>
struct IsSequence : std::false_type {};
template <class T, class A>
struct IsSequence<std::vector<T, A>> : std::true_type {};
template <class T, class A>
struct IsSequence<std::deque<T, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct IsTuple<std::pair<A, B>> : std::true_type {};

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
constexpr Want integer_want() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return Want::kI8;
    else if constexpr (sizeof(T) == 2) return Want::kI16;
    else if constexpr (sizeof(T) == 4) return Want::kI32;
    else return Want::kI64;
  } else {
    if constexpr (sizeof(T) == 1) return Want::kU8;
    else if constexpr (sizeof(T) == 2) return Want::kU16;
    else if constexpr (sizeof(T) == 4) return Want::kU32;
    else return Want::kU64;
  }
}

template <class T>
bool decode(Reader& r, T& out);

template <class C>
bool decode_sequence(Reader& r, C& out) {
  if (!r.open_seq({Want::kSequence})) return false;
  bool ok = true;
  for (;;) {
    bool has = false;
    if (!r.next_element(has)) {
      ok = false;
      break;
    }
    if (!has) break;
    typename C::value_type item{};
    if (!decode(r, item)) {
      ok = false;
      break;
    }
    out.push_back(std::move(item));
  }
  return r.close_seq(ok);
}

template <class M>
bool decode_string_map(Reader& r, M& out) {
  if (!r.open_map({Want::kMap})) return false;
  bool ok = true;
  for (;;) {
    bool has = false;
    if (!r.next_key(has)) {
      ok = false;
      break;
    }
    if (!has) break;
    std::string key(r.key());
    typename M::mapped_type item{};
    if (!r.colon() || !decode(r, item)) {
      ok = false;
      break;
    }
    out.insert_or_assign(std::move(key), std::move(item));
  }
  return r.close_map(ok);
}

// Fixed-length arrays: tuples and std::array. `element(i)` reads element i.
template <std::size_t N, class ReadElement>
bool decode_fixed(Reader& r, const Expected& exp, ReadElement&& element) {
  if (!r.open_seq(exp)) return false;
  bool ok = true;
  for (std::size_t i = 0; ok && i < N; ++i) {
    bool has = false;
    if (!r.next_element(has)) {
      ok = false;
    } else if (!has) {
      r.invalid_length(i, exp);
      ok = false;
    } else {
      ok = element(i);
    }
  }
  return r.close_seq(ok);
}

template <class T, std::size_t... I>
bool decode_tuple(Reader& r, T& out, std::index_sequence<I...>) {
  constexpr std::size_t n = sizeof...(I);
  return decode_fixed<n>(r, {Want::kTuple, {}, n}, [&](std::size_t i) {
    bool ok = false;
    ((i == I ? (ok = decode(r, std::get<I>(out)), true) : false) || ...);
    return ok;
  });
}

template <class R, class... F, std::size_t... I>
bool decode_field_at(Reader& r, R& out, const std::tuple<F...>& fields, std::size_t index,
                     std::index_sequence<I...>) {
  bool ok = false;
  ((index == I ? (ok = decode(r, out.*(std::get<I>(fields).member)), true) : false) || ...);
  return ok;
}

template <class R, class... F>
bool decode_record_map(Reader& r, R& out, const Record<R, F...>& rec) {
  constexpr std::size_t n = sizeof...(F);
  const std::array<std::string_view, n> keys =
      std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.key...}; }, rec.fields);
  std::array<bool, n> seen{};
  for (;;) {
    bool has = false;
    if (!r.next_key(has)) return false;
    if (!has) break;
    std::size_t i = 0;
    while (i < n && keys[i] != r.key()) ++i;
    if (i == n) {
      if (!r.colon() || !r.skip_value()) return false;
      continue;
    }
    if (seen[i]) {
      r.duplicate_field(keys[i]);
      return false;
    }
    seen[i] = true;
    if (!r.colon() || !decode_field_at(r, out, rec.fields, i, std::index_sequence_for<F...>{})) return false;
  }
  bool ok = true;
  auto settle_absent = [&](const auto& f, bool was_seen) {
    if (!ok || was_seen || f.keeps_default) return;
    using M = std::remove_cvref_t<decltype(out.*(f.member))>;
    if constexpr (IsOptional<M>::value) {
      (out.*(f.member)).reset();
    } else {
      r.missing_field(f.key);
      ok = false;
    }
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (settle_absent(std::get<I>(rec.fields), seen[I]), ...);
  }(std::index_sequence_for<F...>{});
  return ok;
}

template <class R, class... F>
bool decode_record_seq(Reader& r, R& out, const Record<R, F...>& rec) {
  constexpr std::size_t n = sizeof...(F);
  const Expected exp{Want::kStructElements, rec.name, n};
  auto element = [&](const auto& f, std::size_t index) {
    bool has = false;
    if (!r.next_element(has)) return false;
    if (has) return decode(r, out.*(f.member));
    if (f.keeps_default) return true;
    r.invalid_length(index, exp);
    return false;
  };
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (element(std::get<I>(rec.fields), I) && ...);
  }(std::index_sequence_for<F...>{});
}

template <class T>
bool decode(Reader& r, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    return r.read_bool(out);
  } else if constexpr (std::is_integral_v<T>) {
    constexpr Want want = integer_want<T>();
    if constexpr (std::is_signed_v<T>) {
      std::int64_t v = 0;
      if (!r.read_signed(v, want)) return false;
      out = static_cast<T>(v);
    } else {
      std::uint64_t v = 0;
      if (!r.read_unsigned(v, want)) return false;
      out = static_cast<T>(v);
    }
    return true;
  } else if constexpr (std::is_same_v<T, double>) {
    return r.read_double(out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return r.read_string(out);
  } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
    return r.read_value(out);
  } else if constexpr (IsOptional<T>::value) {
    bool was_null = false;
    if (!r.take_null(was_null)) return false;
    if (was_null) {
      out.reset();
      return true;
    }
    using V = std::remove_cvref_t<decltype(*out)>;
    if constexpr (std::is_same_v<T, std::optional<V>>) {
      out.emplace();
    } else {
      out = std::make_unique<V>();
    }
    return decode(r, *out);
  } else if constexpr (IsSequence<T>::value) {
    return decode_sequence(r, out);
  } else if constexpr (IsStringMap<T>::value) {
    return decode_string_map(r, out);
  } else if constexpr (IsTuple<T>::value) {
    return decode_tuple(r, out, std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (IsStdArray<T>::value) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    static_assert(n > 0, "an empty array is not a record member");
    return decode_fixed<n>(r, {Want::kArray, {}, n}, [&](std::size_t i) { return decode(r, out[i]); });
  } else if constexpr (std::is_enum_v<T>) {
    const auto table = json_enum(Tag<T>{});
    std::array<std::string_view, table.size()> names{};
    for (std::size_t i = 0; i < table.size(); ++i) names[i] = table[i].name;
    std::size_t index = 0;
    if (!r.read_variant(names, index)) return false;
    out = table[index].value;
    return true;
  } else if constexpr (requires { json_record(Tag<T>{}); }) {
    const auto rec = json_record(Tag<T>{});
    bool is_array = false;
    if (!r.open_struct({Want::kStruct, rec.name}, rec.array_form, is_array)) return false;
    if (is_array) return r.close_seq(decode_record_seq(r, out, rec));
    return r.close_map(decode_record_map(r, out, rec));
  } else {
    static_assert(sizeof(T) == 0, "no strict JSON reader for this type: declare json_record or json_enum");
    return false;
  }
}

}  // namespace detail

template <class T>
Result<T> read(std::string_view text) {
  detail::Reader reader(text);
  T value{};
  if (!detail::decode(reader, value) || !reader.finish()) return fail(reader.error_text());
  return value;
}

}  // namespace oxtaven::strict_json
