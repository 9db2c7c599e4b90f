#include "base/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "base/encoding.h"

namespace oxtaven {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  // EVP_Digest only fails when OpenSSL cannot allocate or lacks SHA-256; a hash that silently
  // came out as zeros would let changed credential files pass as unchanged.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    std::abort();
  return digest;
}

std::string sha256_hex(std::string_view bytes) {
  auto digest = sha256(bytes);
  return hex_lower(std::span<const std::uint8_t>(digest));
}

}  // namespace oxtaven
