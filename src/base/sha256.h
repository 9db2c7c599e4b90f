#pragma once
// SHA-256 of a byte string.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace oxtaven {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// The digest as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// The digest of a file's bytes as 64 lower-case hex digits, read block by block so a large
// executable is never held whole. Errors: the system's error text.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);
// The same for the rest of an open descriptor, read to its end.
Result<std::string> sha256_fd_hex(int fd);

// SHA-256 over data that arrives in pieces (a file read block by block).
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void update(std::string_view bytes);
  // The digest of everything passed to update(); the hasher is spent afterwards.
  std::array<std::uint8_t, 32> finish();

 private:
  ::evp_md_ctx_st* ctx_;
};

}  // namespace oxtaven
