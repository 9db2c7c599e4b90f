#include "relay_control/sync_agent.h"

namespace oxtaven::system_locale_proxy {

Status run_agent() { return fail("the proxy sync mode is not built in this version"); }

}  // namespace oxtaven::system_locale_proxy
