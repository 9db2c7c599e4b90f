#include "support/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace oxtaven::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension");
  X509_EXTENSION_free(ext);
}

}  // namespace

TestCertificate::TestCertificate() : TestCertificate(std::vector<std::string>{}) {}

TestCertificate::TestCertificate(const std::vector<std::string>& dns_names) {
  key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  check(key_ != nullptr, "key");
  cert_ = X509_new();
  check(cert_ != nullptr, "certificate");
  X509_set_version(cert_, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert_);
  // Two certificates trusted together need distinct subjects, or a verifier may pick the wrong one.
  const std::string common_name = dns_names.empty() || dns_names.front().empty() ? "127.0.0.1" : dns_names.front();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert_, name);
  X509_set_pubkey(cert_, key_);
  add_extension(cert_, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert_, NID_key_usage, "critical,digitalSignature,keyCertSign");
  std::string names = "IP:127.0.0.1,DNS:localhost";
  for (const auto& name : dns_names)
    if (!name.empty()) names += ",DNS:" + name;
  add_extension(cert_, NID_subject_alt_name, names.c_str());
  check(X509_sign(cert_, key_, EVP_sha256()) > 0, "sign");
}

TestCertificate::~TestCertificate() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

void TestCertificate::write_pem(const std::filesystem::path& file) const {
  std::FILE* f = std::fopen(file.c_str(), "we");
  check(f != nullptr, "open PEM file");
  bool written = PEM_write_X509(f, cert_) == 1;
  check(std::fclose(f) == 0 && written, "write PEM file");
}

SSL_CTX* TestCertificate::server_context() const {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  check(ctx != nullptr && SSL_CTX_use_certificate(ctx, cert_) == 1 && SSL_CTX_use_PrivateKey(ctx, key_) == 1,
        "server context");
  return ctx;
}

}  // namespace oxtaven::testing
