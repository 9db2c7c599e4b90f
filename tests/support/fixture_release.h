#pragma once
// A release as the download mirror publishes it, made at test time: an Ed25519 signing key
// (never committed), the manifest, the checksum list and the Sparkle appcast of one release,
// and the disk image and update archive they describe.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/fixture_mirror.h"

namespace oxtaven::testing {

class Ed25519Signer {
 public:
  Ed25519Signer();
  ~Ed25519Signer();
  Ed25519Signer(const Ed25519Signer&) = delete;
  Ed25519Signer& operator=(const Ed25519Signer&) = delete;

  // 64-byte signature over `data`, standard Base64.
  std::string sign_base64(std::string_view data) const;
  // The 32-byte public key, standard Base64 (the form the program stores).
  std::string public_key_base64() const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

struct FixtureRelease {
  std::string label = "x64";  // or "arm64"
  std::string version = "26.415.1938";
  std::uint64_t build = 21828;
  std::string archive_name = "Codex-darwin-x64-26.415.1938.zip";
  std::string archive = std::string(300000, 'z');
  std::string dmg = std::string(200000, 'd');

  // "/latest/mac-intel" or "/latest/mac-arm64"
  std::string dmg_path() const;
  // "/latest/appcast-x64.xml" or "/latest/appcast.xml"
  std::string appcast_path() const;
  // "/releases/<archive_name>"
  std::string archive_path() const { return "/releases/" + archive_name; }
};

struct ReleaseDocuments {
  std::string manifest;
  std::string checksums;
  std::string appcast;
};

// The three documents of `release`, with the archive's URL under `base_url` and signed by `signer`.
ReleaseDocuments release_documents(const FixtureRelease& release, std::string_view base_url,
                                   const Ed25519Signer& signer);

// Serves the documents (at /latest/manifest, /latest/checksums and the appcast path), the disk
// image and the archive on `mirror`.
void publish_release(FixtureMirror& mirror, const FixtureRelease& release, const Ed25519Signer& signer);

}  // namespace oxtaven::testing
