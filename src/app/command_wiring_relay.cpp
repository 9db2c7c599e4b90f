// Body slots of the locale relay control.
#include "app/command_wiring.h"
#include "relay_control/direct_probe.h"
#include "relay_control/relay_commands.h"
#include "relay_control/relay_probe.h"

namespace oxtaven::app {

void wire_relay_commands(CommandBodies& b) {
  b.probe_locale_relay = [](const commands::LocaleRelayInput& r) { return commands::probe_locale_relay({r.host, r.port, r.secure}); };
  b.probe_openai_config_direct = commands::openai_config_reachable;
  b.set_chatgpt_system_proxy_agent = commands::set_chatgpt_system_proxy_agent;
  b.set_chatgpt_system_proxy = commands::set_chatgpt_system_proxy;
}

}  // namespace oxtaven::app
