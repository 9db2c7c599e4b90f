#pragma once
// The decoding layer of the strict JSON reader: thin templates that walk a member's type, or a
// record's field table, over the pull parser. Included through base/strict_json.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/strict_json_declare.h"
#include "base/strict_json_reader.h"

namespace oxtaven::strict_json::detail {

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
struct IsCappedList : std::false_type {};
template <class T, std::size_t Keep>
struct IsCappedList<CappedList<T, Keep>> : std::true_type {};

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

// Elements past the first `keep` are checked for syntax only and dropped.
template <class C>
bool decode_sequence(Reader& r, C& out, std::size_t keep = static_cast<std::size_t>(-1)) {
  if (!r.open_seq({Want::kSequence})) return false;
  bool ok = true;
  for (;;) {
    bool has = false;
    if (!r.next_element(has)) {
      ok = false;
      break;
    }
    if (!has) break;
    if (out.size() >= keep) {
      if (!r.skip_value()) {
        ok = false;
        break;
      }
      continue;
    }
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
  } else if constexpr (IsCappedList<T>::value) {
    return decode_sequence(r, out, T::kKeep);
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
    std::array<std::string_view, std::tuple_size_v<decltype(table)>> names{};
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

}  // namespace oxtaven::strict_json::detail
