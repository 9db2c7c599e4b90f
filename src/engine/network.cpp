#include "engine/network.h"

namespace oxtaven::codex_mac_engine::network {

void NetworkConfig::apply_to_command(process::Command& command) const {
  switch (kind_) {
    case Kind::Inherit: return;
    case Kind::Direct: command.args({"--proxy", "", "--noproxy", "*"}); return;
    case Kind::Proxy: command.args({"--proxy", proxy_url_, "--noproxy", ""}); return;
  }
}

}  // namespace oxtaven::codex_mac_engine::network
