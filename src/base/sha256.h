#pragma once
// SHA-256 of a byte string.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxtaven {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// The digest as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace oxtaven
