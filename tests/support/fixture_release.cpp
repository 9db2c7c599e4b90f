#include "support/fixture_release.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "base/encoding.h"
#include "base/sha256.h"

namespace oxtaven::testing {

struct Ed25519Signer::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

Ed25519Signer::Ed25519Signer() : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key_->pkey) throw std::runtime_error("Ed25519 key generation failed");
}

Ed25519Signer::~Ed25519Signer() = default;

std::string Ed25519Signer::sign_base64(std::string_view data) const {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::uint8_t sig[64];
  std::size_t len = sizeof sig;
  bool ok = md && EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
            EVP_DigestSign(md, sig, &len, reinterpret_cast<const std::uint8_t*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(md);
  if (!ok) throw std::runtime_error("Ed25519 signing failed");
  return base64_encode(std::span<const std::uint8_t>(sig, len));
}

std::string Ed25519Signer::public_key_base64() const {
  std::uint8_t pub[32];
  std::size_t len = sizeof pub;
  if (EVP_PKEY_get_raw_public_key(key_->pkey, pub, &len) != 1) throw std::runtime_error("Ed25519 public key");
  return base64_encode(std::span<const std::uint8_t>(pub, len));
}

std::string FixtureRelease::dmg_path() const {
  return label == "x64" ? "/latest/mac-intel" : "/latest/mac-arm64";
}

std::string FixtureRelease::appcast_path() const {
  return label == "x64" ? "/latest/appcast-x64.xml" : "/latest/appcast.xml";
}

ReleaseDocuments release_documents(const FixtureRelease& release, std::string_view base_url,
                                   const Ed25519Signer& signer) {
  ReleaseDocuments docs;
  docs.manifest = R"({"schema":1,"sources":{"macos":{")" + release.label + R"(":{"bundleShortVersion":")" +
                  release.version + R"(","bundleVersion":")" + std::to_string(release.build) +
                  R"(","contentLength":)" + std::to_string(release.dmg.size()) + "}}}}\n";
  docs.checksums = sha256_hex(release.dmg) + "  Codex-mac-" + release.label + ".dmg\n" + sha256_hex(release.archive) +
                   "  " + release.archive_name + "\n";
  docs.appcast = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Codex</title>
    <item>
      <title>)" + release.version + R"(</title>
      <sparkle:version>)" + std::to_string(release.build) + R"(</sparkle:version>
      <sparkle:shortVersionString>)" + release.version + R"(</sparkle:shortVersionString>
      <sparkle:minimumSystemVersion>12.0</sparkle:minimumSystemVersion>
      <pubDate>Wed, 15 Apr 2026 19:38:00 +0000</pubDate>
      <enclosure url=")" + std::string(base_url) + release.archive_path() + R"(" length=")" +
                 std::to_string(release.archive.size()) + R"(" type="application/octet-stream" sparkle:edSignature=")" +
                 signer.sign_base64(release.archive) + R"("/>
    </item>
  </channel>
</rss>
)";
  return docs;
}

void publish_release(FixtureMirror& mirror, const FixtureRelease& release, const Ed25519Signer& signer) {
  ReleaseDocuments docs = release_documents(release, mirror.base_url(), signer);
  mirror.serve("/latest/manifest", docs.manifest);
  mirror.serve("/latest/checksums", docs.checksums);
  mirror.serve(release.appcast_path(), docs.appcast);
  mirror.serve(release.dmg_path(), release.dmg);
  mirror.serve(release.archive_path(), release.archive);
}

}  // namespace oxtaven::testing
