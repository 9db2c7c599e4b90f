#include "engine/network.h"

#include <mutex>

namespace oxtaven::codex_mac_engine::network {

#ifdef OXTAVEN_TEST_HOOKS
namespace {
std::mutex g_ca_mutex;
std::string g_ca_bundle;
}  // namespace

void set_ca_bundle_for_tests(std::string pem_file) {
  std::lock_guard lock(g_ca_mutex);
  g_ca_bundle = std::move(pem_file);
}
#endif

void NetworkConfig::apply_to_command(process::Command& command) const {
#ifdef OXTAVEN_TEST_HOOKS
  {
    std::lock_guard lock(g_ca_mutex);
    if (!g_ca_bundle.empty()) command.env("CURL_CA_BUNDLE", g_ca_bundle);
  }
#endif
  switch (kind_) {
    case Kind::Inherit: return;
    case Kind::Direct: command.args({"--proxy", "", "--noproxy", "*"}); return;
    case Kind::Proxy: command.args({"--proxy", proxy_url_, "--noproxy", ""}); return;
  }
}

}  // namespace oxtaven::codex_mac_engine::network
