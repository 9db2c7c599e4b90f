#pragma once
// How the library's curl calls reach the network.
#include <string>
#include <utility>

#include "base/process.h"

namespace oxtaven::codex_mac_engine::network {

class NetworkConfig {
 public:
  enum class Kind {
    Inherit,  // add nothing: curl's defaults apply, including proxy variables it inherits
    Direct,   // no proxy for any host
    Proxy,    // every host through proxy_url(), whatever the environment says
  };

  NetworkConfig() = default;  // Inherit
  static NetworkConfig inherit() { return {}; }
  static NetworkConfig direct() { return NetworkConfig(Kind::Direct, {}); }
  static NetworkConfig proxy(std::string url) { return NetworkConfig(Kind::Proxy, std::move(url)); }

  Kind kind() const { return kind_; }
  const std::string& proxy_url() const { return proxy_url_; }

  // Appends this form's arguments (none for Inherit; four otherwise). Callers apply it right after
  // naming the program, so the proxy arguments come before every other argument.
  void apply_to_command(process::Command& command) const;

  friend bool operator==(const NetworkConfig&, const NetworkConfig&) = default;

 private:
  NetworkConfig(Kind kind, std::string url) : kind_(kind), proxy_url_(std::move(url)) {}
  Kind kind_ = Kind::Inherit;
  std::string proxy_url_;
};

#ifdef OXTAVEN_TEST_HOOKS
// Makes every curl command prepared through apply_to_command trust the certificates in
// `pem_file` in place of the system's (curl's CA-bundle setting), so tests can serve HTTPS from
// 127.0.0.1 with a certificate made at test time. An empty path restores the system's store.
// The argument list is unchanged: the bundle reaches curl through its environment.
void set_ca_bundle_for_tests(std::string pem_file);
#endif

}  // namespace oxtaven::codex_mac_engine::network
