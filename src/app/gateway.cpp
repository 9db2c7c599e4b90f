#include "app/gateway.h"

#ifndef OXTAVEN_GATEWAY_HOST
#error "OXTAVEN_GATEWAY_HOST must be set by the build"
#endif

namespace oxtaven::app {

std::string default_gateway_base_url() { return std::string("https://") + OXTAVEN_GATEWAY_HOST + "/v1"; }

}  // namespace oxtaven::app
