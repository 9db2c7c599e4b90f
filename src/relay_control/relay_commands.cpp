#include "relay_control/relay_commands.h"

#include "base/paths.h"
#include "locale_proxy/reconcile.h"
#include "relay_control/background_service.h"

namespace oxtaven::commands {

Status set_chatgpt_system_proxy_agent(const std::string& host, bool enabled) {
  auto home = home_dir();
  if (!home) return fail(std::move(home.error()));
  return enabled ? macos_background_service::install(*home, host) : macos_background_service::remove(*home, host);
}

Result<std::string> set_chatgpt_system_proxy(const std::string& host, bool enabled) {
  auto status = macos_proxy_runtime::sync(host, enabled);
  if (!status) return fail(std::move(status.error()));
  return std::string(system_locale_proxy::status_word(*status));
}

}  // namespace oxtaven::commands
