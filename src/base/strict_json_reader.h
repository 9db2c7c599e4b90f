#pragma once
// The pull parser under the strict JSON reader, implemented in strict_json_*.cpp. Only the
// decoding templates (base/strict_json_decode.h) call it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace oxtaven::strict_json::detail {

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
  bool variant_name(std::span<const std::string_view> names, std::size_t& index);
  template <class J>
  bool build(J& out);

  // Tokens (strict_json_scan.cpp).
  bool parse_ident(std::string_view rest);
  bool parse_integer(bool positive, Number& out);
  bool parse_number(bool positive, std::uint64_t significand, Number& out);
  bool parse_decimal(bool positive, std::uint64_t significand, std::int64_t exponent_before, double& out);
  bool parse_exponent(bool positive, std::uint64_t significand, std::int64_t starting_exp, double& out);
  bool parse_long_integer(bool positive, std::uint64_t significand, double& out);
  bool parse_decimal_overflow(bool positive, std::uint64_t significand, std::int64_t exponent, double& out);
  bool parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exp, double& out);
  bool f64_from_parts(bool positive, std::uint64_t significand, std::int64_t exponent, double& out);
  void skip_to_escape();  // to the next quote, backslash or control byte
  // After the opening quote. `out` views the text itself or `scratch`.
  bool parse_str(std::string& scratch, std::string_view& out);
  bool parse_escape(std::string& scratch);
  bool parse_unicode_escape(std::string& scratch);
  bool decode_hex_escape(std::uint16_t& out);

  // Skipped values (strict_json_skip.cpp).
  bool ignore_integer();
  bool ignore_decimal();
  bool ignore_exponent();
  bool ignore_str();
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

}  // namespace oxtaven::strict_json::detail
