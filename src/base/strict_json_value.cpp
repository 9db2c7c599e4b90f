// Whole documents and pass-through members as nlohmann values, read with the strict rules.
#include <nlohmann/json.hpp>

#include "base/strict_json.h"
#include "base/strict_json_text.h"

namespace oxtaven::strict_json {
namespace detail {

template <class J>
bool Reader::build(J& out) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofWhileParsingValue);
  switch (c) {
    case 'n':
      ++index_;
      if (!parse_ident("ull")) return false;
      out = nullptr;
      return true;
    case 't':
    case 'f':
      ++index_;
      if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
      out = c == 't';
      return true;
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      if (c == '-') ++index_;
      Number n{};
      if (!parse_integer(c != '-', n)) return false;
      if (n.kind == Number::kUnsigned) {
        out = n.u;
      } else if (n.kind == Number::kSigned) {
        out = n.i;
      } else {
        out = n.f;
      }
      return true;
    }
    case '"': {
      ++index_;
      std::string_view s;
      if (!parse_str(scratch_, s)) return false;
      out = std::string(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      out = J::array();
      bool ok = true;
      for (;;) {
        bool has = false;
        if (!next_element(has)) {
          ok = false;
          break;
        }
        if (!has) break;
        J item;
        if (!build(item)) {
          ok = false;
          break;
        }
        out.push_back(std::move(item));
      }
      return close_seq(ok);
    }
    case '{': {
      if (!enter()) return false;
      out = J::object();
      bool ok = true;
      for (;;) {
        bool has = false;
        if (!next_key(has)) {
          ok = false;
          break;
        }
        if (!has) break;
        std::string key(key_);
        J item;
        if (!colon() || !build(item)) {
          ok = false;
          break;
        }
        out[key] = std::move(item);  // a repeated key keeps its last value
      }
      return close_map(ok);
    }
    default:
      return peek_error(kExpectedSomeValue);
  }
}

bool Reader::read_value(nlohmann::json& out) { return build(out); }
bool Reader::read_value(nlohmann::ordered_json& out) { return build(out); }

}  // namespace detail

namespace {

template <class J>
Result<J> parse_as(std::string_view text) {
  detail::Reader reader(text);
  J value;
  if (!reader.read_value(value) || !reader.finish()) return fail(reader.error_text());
  return value;
}

}  // namespace

Result<nlohmann::json> parse(std::string_view text) { return parse_as<nlohmann::json>(text); }
Result<nlohmann::ordered_json> parse_ordered(std::string_view text) { return parse_as<nlohmann::ordered_json>(text); }

}  // namespace oxtaven::strict_json
