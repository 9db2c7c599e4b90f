#pragma once
// The vocabulary for declaring what the strict JSON reader reads: record field tables and
// string enum tables. See base/strict_json.h for the rules and an example.
#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <vector>

namespace oxtaven::strict_json {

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

// A list member whose reading keeps at most `Keep` elements: the ones past them are only checked
// for JSON syntax and dropped. A reader that refuses lists longer than N declares Keep = N + 1
// and tests size() > N, so a document padded with millions of elements costs no more memory or
// time than N + 1 of them and a syntax pass over the rest. Otherwise it is a std::vector.
template <class T, std::size_t Keep>
struct CappedList : std::vector<T> {
  static_assert(Keep > 0);
  static constexpr std::size_t kKeep = Keep;
  using std::vector<T>::vector;
  CappedList() = default;
};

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

}  // namespace oxtaven::strict_json
