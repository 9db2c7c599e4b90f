#include "engine/verify.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "base/encoding.h"
#include "engine/ed25519_strict.h"

namespace oxtaven::codex_mac_engine {
namespace {

// A freshly generated signing key, so no private key ever lives in the repository.
struct TestSigner {
  TestSigner() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &raw);
    key.reset(raw);
    std::size_t len = 32;
    EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len);
  }
  std::string sign(std::string_view data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key.get());
    std::uint8_t sig[64];
    std::size_t len = sizeof sig;
    EVP_DigestSign(md.get(), sig, &len, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    return base64_encode(std::span<const std::uint8_t>(sig, len));
  }
  std::string pub_text() const { return base64_encode(std::span<const std::uint8_t>(pub)); }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  verify::PublicKey pub{};
};

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class Verify : public ::testing::Test {
 protected:
  void TearDown() override { verify::set_sparkle_pubkey_for_tests(""); }
  TestSigner signer;
};

TEST_F(Verify, SignatureCases) {
  verify::set_sparkle_pubkey_for_tests(signer.pub_text());
  const std::string data = "archive bytes";
  const std::string sig = signer.sign(data);
  std::string flipped = data;
  flipped[0] ^= 1;
  TestSigner other;

  EXPECT_TRUE(verify::verify_sparkle(bytes(data), sig));
  EXPECT_TRUE(verify::verify_sparkle(bytes(data), "  " + sig + "\n"));
  struct Case {
    const char* name;
    std::string data, sig, display;
  };
  const Case cases[] = {
      {"flipped byte", flipped, sig, "signature verification error: EdDSA signature does not match"},
      {"other key", data, other.sign(data), "signature verification error: EdDSA signature does not match"},
      {"empty", data, "", "signature verification error: signature must be 64 bytes, got 0"},
      {"short", data, base64_encode(std::string_view("abc")), "signature verification error: signature must be 64 bytes, got 3"},
  };
  for (const auto& c : cases) {
    auto r = verify::verify_sparkle(bytes(c.data), c.sig);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display(), c.display) << c.name;
  }
  auto bad64 = verify::verify_sparkle(bytes(data), "not base64!");
  ASSERT_FALSE(bad64);
  EXPECT_EQ(bad64.error().display().rfind("signature verification error: signature base64: ", 0), 0u);
}

TEST_F(Verify, KeyRefusals) {
  std::string zeros = base64_encode(std::string(32, '\0'));      // y = 0: a point of order 4
  std::string identity = base64_encode(std::string("\x01") + std::string(31, '\0'));
  std::string not_canonical = base64_encode(std::string("\xed") + std::string(30, '\xff') + "\x7f");  // y = p
  struct Case {
    std::string key, prefix;
  };
  const Case cases[] = {
      {zeros, "signature verification error: pubkey: "},
      {identity, "signature verification error: pubkey: "},
      {not_canonical, "signature verification error: pubkey: "},
      {base64_encode(std::string(31, 'a')), "signature verification error: pubkey must be 32 bytes, got 31"},
      {"@@@@", "signature verification error: pubkey base64: "},
  };
  for (const auto& c : cases) {
    verify::set_sparkle_pubkey_for_tests(c.key);
    auto r = verify::verify_sparkle(bytes("x"), signer.sign("x"));
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(r.error().display().rfind(c.prefix, 0), 0u) << r.error().display();
  }
  EXPECT_TRUE(verify::decode_pubkey(signer.pub_text()));
}

// A small-order public key with a signature whose R is small order too is accepted by plain
// OpenSSL verification for any message; the strict check must refuse both halves.
TEST_F(Verify, SmallOrderPointsRefused) {
  std::array<std::uint8_t, 32> identity{};
  identity[0] = 1;
  EXPECT_EQ(ed25519::check_point(identity), ed25519::PointCheck::SmallOrder);
  std::array<std::uint8_t, 64> sig{};
  sig[0] = 1;  // R = identity, S = 0
  EXPECT_FALSE(ed25519::verify(identity, bytes("anything"), sig));
  EXPECT_EQ(ed25519::check_point(signer.pub), ed25519::PointCheck::Ok);
  std::array<std::uint8_t, 32> off_curve{};
  off_curve[0] = 2;  // y = 2 has no x on the curve
  EXPECT_EQ(ed25519::check_point(off_curve), ed25519::PointCheck::NotOnCurve);
}

}  // namespace
}  // namespace oxtaven::codex_mac_engine
