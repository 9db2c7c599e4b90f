#pragma once
// Test-only settings taken from the environment, compiled with OXTAVEN_TEST_HOOKS alone, so a
// release build never reads them:
// - OXTAVEN_TEST_GATEWAY_BASE_URL points the page at a fake account gateway; the update feed is
//   then asked on that gateway's origin, as it is on the real gateway's host;
// - OXTAVEN_TEST_APP_VERSION stands in for the program's version (a build "installed" by a test);
// - OXTAVEN_TEST_UPDATER_PUBKEY stands in for the update-signing public key (the same Base64
//   form as the build setting), so a test can sign an update with a key made at test time.
#ifdef OXTAVEN_TEST_HOOKS

#include <optional>
#include <string>

#include "app_config/app_config.h"
#include "app_config/config_builder.h"

namespace oxtaven::app_config {

// "scheme://host[:port]" of OXTAVEN_TEST_GATEWAY_BASE_URL; nothing when it is unset or has no
// origin that could stand in a policy or a URL (blanks, quotes, semicolons).
std::optional<std::string> test_gateway_origin();

// The settings with the version and the public key replaced where the environment names them.
EmbeddedSettings with_test_settings(EmbeddedSettings settings);

// Points the update feed at the test gateway's origin when there is one.
void apply_test_gateway(AppConfig& config);

}  // namespace oxtaven::app_config

#endif
