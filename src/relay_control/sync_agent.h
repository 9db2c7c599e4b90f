#pragma once
// The one-shot proxy sync mode: the program started with --oxtaven-sync-chatgpt-proxy by the
// user launch agent.
#include "base/error.h"

namespace oxtaven::system_locale_proxy {

// Reads the agent settings file and reconciles the system proxy once for its host. The entry
// prints an error on one line of standard error and exits with status 0 either way.
Status run_agent();

}  // namespace oxtaven::system_locale_proxy
