#pragma once
// The blocking bodies of the relay commands; the command table checks the host and hops to the
// blocking pool before calling them.
#include <string>

#include "base/error.h"
#include "locale_proxy/proxy_state.h"

namespace oxtaven::commands {

// Switches the relay on (install) or off (remove) for `host`. Errors: "HOME is not set" and
// the texts of install and remove.
Status set_chatgpt_system_proxy_agent(const std::string& host, bool enabled);

// One reconciliation in this process; the outcome is answered as its JSON string.
Result<std::string> set_chatgpt_system_proxy(const std::string& host, bool enabled);

}  // namespace oxtaven::commands
