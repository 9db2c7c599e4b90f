#pragma once
// Verification of minisign signatures against the updater's public key.
//
// A signature file has four lines: an untrusted comment, Base64 of the algorithm ("Ed": Ed25519
// over the file itself; "ED": Ed25519 over the file's BLAKE2b-512 digest), the 8-byte key id and
// the 64-byte signature, then "trusted comment: " with its text, then Base64 of the global
// signature (Ed25519 over the signature followed by the trusted comment's text). Every part is
// checked: a signature made with another key id, a changed file or a changed trusted comment is
// refused. Both signatures are verified strictly (small-order points refused).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxtaven::shell::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the signature file text. Errors: "签名格式无效" with the reason.
Result<MinisignSignature> parse_signature(std::string_view text);

// Checks the key id, the signature over `data` and the global signature over the trusted comment.
// On success returns the trusted comment. Errors are Chinese texts naming the failed check.
Result<std::string> verify(const MinisignKey& key, std::string_view signature_text, std::span<const std::uint8_t> data);

// Whether the trusted comment names `file` ("file:<name>") and `version` ("version:<v>"), each as
// one of its blank- or tab-separated fields. Binding both into the signed text keeps an older
// signed build from being replayed under a newer version number.
bool trusted_comment_names(std::string_view comment, std::string_view file, std::string_view version);

}  // namespace oxtaven::shell::updater
