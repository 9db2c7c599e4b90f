#pragma once
// Checks that OpenSSL's Ed25519 verification leaves to the caller: a 32-byte encoding must be a
// canonical point of the curve, and a strict verifier refuses points of small order (keys and the
// R half of signatures), which OpenSSL accepts.
#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace oxtaven::codex_mac_engine::ed25519 {

enum class PointCheck { Ok, NotOnCurve, SmallOrder };

// Decodes the encoding (RFC 8032, 5.1.3, refusing a non-canonical y) and tests whether 8·P is the
// identity.
PointCheck check_point(std::span<const std::uint8_t, 32> encoding);

// Strict verification: the key and R must be valid points of large order, then OpenSSL checks
// the signature (including S < L). Errors are short English texts.
Status verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> data,
              std::span<const std::uint8_t, 64> signature);

}  // namespace oxtaven::codex_mac_engine::ed25519
