#pragma once
// A TLS server identity for 127.0.0.1, localhost and optionally one more DNS name, made at test time so no key ever lives in
// the repository. The certificate is self-signed and marked as a CA, so a client that trusts
// the written PEM file (curl through its CA-bundle setting) accepts the server.
#include <openssl/ssl.h>

#include <filesystem>
#include <string>
#include <vector>

namespace oxtaven::testing {

class TestCertificate {
 public:
  TestCertificate();
  // Also valid for these host names (test names that a resolver override sends to 127.0.0.1); the
  // first one is also the subject's common name.
  explicit TestCertificate(const std::vector<std::string>& dns_names);
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  // Writes the certificate as PEM, the file a client trusts.
  void write_pem(const std::filesystem::path& file) const;
  // A new server context that presents this identity; the caller frees it.
  SSL_CTX* server_context() const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
};

}  // namespace oxtaven::testing
