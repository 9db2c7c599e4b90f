#pragma once
// Byte encodings shared by every subsystem: lower-case hex, strict Base64 and Base64url,
// version 4 UUIDs and the backup time stamp.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oxtaven {

// Two lower-case hex digits per byte, most significant first, no separators.
std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_lower(std::string_view bytes);

enum class Base64Alphabet { Standard, Url };
enum class Base64Padding { Required, Omitted };

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet = Base64Alphabet::Standard,
                          Base64Padding padding = Base64Padding::Required);
std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::Standard,
                          Base64Padding padding = Base64Padding::Required);

// Strict decoding: only the chosen alphabet, no white space, padding exactly as chosen
// (Required: the canonical '=' count and a length divisible by four; Omitted: no '=' at all),
// and the unused low bits of the last symbol must be zero, so every byte string has exactly
// one accepted encoding.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                Base64Alphabet alphabet = Base64Alphabet::Standard,
                                                Base64Padding padding = Base64Padding::Required);

// A random (version 4, variant 1) UUID in its 36-character lower-case hyphenated form.
std::string uuid_v4();

// Fills `out` from the operating system's random source. Aborts if the source fails, since
// every caller uses the bytes for names or secrets that must not be predictable.
void random_bytes(std::span<std::uint8_t> out);

namespace commands {
// Decimal nanoseconds since the Unix epoch as a 128-bit count; "0" when the clock lies before it.
std::string backup_timestamp();
}  // namespace commands

// The same text for a given offset from the epoch (negative offsets give "0"); lets tests
// reach the clock-before-1970 case.
std::string backup_timestamp_from(std::chrono::nanoseconds since_epoch);

}  // namespace oxtaven
