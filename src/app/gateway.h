#pragma once
// The account gateway base URL: HTTPS on the gateway host (a build setting), path /v1.
#include <string>

namespace oxtaven::app {

std::string default_gateway_base_url();

}  // namespace oxtaven::app
