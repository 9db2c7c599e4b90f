#include "engine/verify.h"

#include <mutex>

#include "base/encoding.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/ed25519_strict.h"

#ifndef OXTAVEN_SPARKLE_PUBLIC_KEY
#error "OXTAVEN_SPARKLE_PUBLIC_KEY must be set by the build"
#endif

namespace oxtaven::codex_mac_engine::verify {
namespace {

#ifdef OXTAVEN_TEST_HOOKS
std::mutex g_key_mutex;
std::string g_test_key;
#endif

std::string stored_key_text() {
#ifdef OXTAVEN_TEST_HOOKS
  std::lock_guard lock(g_key_mutex);
  if (!g_test_key.empty()) return g_test_key;
#endif
  return OXTAVEN_SPARKLE_PUBLIC_KEY;
}

}  // namespace

#ifdef OXTAVEN_TEST_HOOKS
void set_sparkle_pubkey_for_tests(std::string base64_text) {
  std::lock_guard lock(g_key_mutex);
  g_test_key = std::move(base64_text);
}
#endif

EngineResult<PublicKey> decode_pubkey(std::string_view base64_text) {
  auto bytes = base64_decode(trim_unicode(base64_text));
  if (!bytes) return engine_fail(EngineError::signature("pubkey base64: " + bytes.error()));
  if (bytes->size() != 32)
    return engine_fail(EngineError::signature("pubkey must be 32 bytes, got " + std::to_string(bytes->size())));
  PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  switch (ed25519::check_point(key)) {
    case ed25519::PointCheck::NotOnCurve:
      return engine_fail(EngineError::signature("pubkey: not a point of the Ed25519 curve"));
    case ed25519::PointCheck::SmallOrder:
      return engine_fail(EngineError::signature("pubkey: point of small order"));
    case ed25519::PointCheck::Ok: break;
  }
  return key;
}

EngineResult<PublicKey> sparkle_pubkey() { return decode_pubkey(stored_key_text()); }

EngineStatus verify_with(const PublicKey& key, std::span<const std::uint8_t> data, std::string_view signature) {
  auto bytes = base64_decode(trim_unicode(signature));
  if (!bytes) return engine_fail(EngineError::signature("signature base64: " + bytes.error()));
  if (bytes->size() != 64)
    return engine_fail(EngineError::signature("signature must be 64 bytes, got " + std::to_string(bytes->size())));
  auto result = ed25519::verify(key, data, std::span<const std::uint8_t, 64>(bytes->data(), 64));
  if (!result) return engine_fail(EngineError::signature("EdDSA signature does not match"));
  return {};
}

EngineStatus verify_sparkle(std::span<const std::uint8_t> data, std::string_view signature) {
  log::info("EdDSA verification start bytes=" + std::to_string(data.size()));
  auto key = sparkle_pubkey();
  if (!key) return engine_fail(key.error());
  auto result = verify_with(*key, data, signature);
  if (!result) {
    log::error("EdDSA verification failed error=" + result.error().display());
    return result;
  }
  log::info("EdDSA verification passed");
  return {};
}

}  // namespace oxtaven::codex_mac_engine::verify
