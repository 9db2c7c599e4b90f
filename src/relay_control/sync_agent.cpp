#include "relay_control/sync_agent.h"

#include "base/paths.h"
#include "locale_proxy/agent_settings.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/proxy_state.h"
#include "locale_proxy/reconcile.h"

namespace oxtaven::system_locale_proxy {

Status run_agent() {
  auto home = home_dir();
  if (!home) return fail(std::move(home.error()));
  auto bytes = macos_proxy_runtime::read_state_file(app_identifier_dir(*home) / kAgentFileName);
  if (!bytes || !*bytes) return {};
  auto settings = read_agent_settings(**bytes);
  if (!settings) return fail(std::move(settings.error()));
  // The typed read above accepted the bytes, so they are JSON and this cannot fail.
  auto file = parse_agent_file(**bytes);
  const bool enabled = file ? file->enabled : true;
  // Nothing of ours serves the wrapped PAC URLs: no service may keep naming them.
  if (enabled && !macos_proxy_runtime::helper_ready())
    return macos_proxy_runtime::give_back_without_helper(settings->host, macos_proxy_runtime::kHelperSilentGivenBack);
  auto status = macos_proxy_runtime::sync(settings->host, enabled);
  if (!status) return fail(std::move(status.error()));
  return {};
}

}  // namespace oxtaven::system_locale_proxy
