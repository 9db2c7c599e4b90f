#pragma once
// Checks a downloaded archive against its Sparkle EdDSA (Ed25519) signature.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/engine_error.h"

namespace oxtaven::codex_mac_engine::verify {

using PublicKey = std::array<std::uint8_t, 32>;

// The program's Sparkle public key (44 characters of standard Base64), decoded and validated
// on every call. Errors are Signature errors.
EngineResult<PublicKey> sparkle_pubkey();
// Decodes and validates a stored key text.
EngineResult<PublicKey> decode_pubkey(std::string_view base64_text);

// `signature` is Base64 text; surrounding white space is ignored.
EngineStatus verify_with(const PublicKey& key, std::span<const std::uint8_t> data, std::string_view signature);
EngineStatus verify_sparkle(std::span<const std::uint8_t> data, std::string_view signature);

#ifdef OXTAVEN_TEST_HOOKS
// Replaces the stored key text for tests that sign archives with a generated key; an empty
// text restores the built-in one.
void set_sparkle_pubkey_for_tests(std::string base64_text);
#endif

}  // namespace oxtaven::codex_mac_engine::verify
