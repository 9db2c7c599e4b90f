#ifdef OXTAVEN_TEST_HOOKS

#include "app_config/test_seams.h"

#include <cstdlib>
#include <string_view>

namespace oxtaven::app_config {
namespace {

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

std::optional<std::string> test_gateway_origin() {
  const std::string_view url = env("OXTAVEN_TEST_GATEWAY_BASE_URL");
  const auto scheme_end = url.find("://");
  if (url.empty() || scheme_end == std::string_view::npos) return std::nullopt;
  const std::string origin(url.substr(0, url.find('/', scheme_end + 3)));
  if (origin.size() == scheme_end + 3 || origin.find_first_of(" ;'\"") != std::string::npos) return std::nullopt;
  return origin;
}

EmbeddedSettings with_test_settings(EmbeddedSettings settings) {
  if (auto version = env("OXTAVEN_TEST_APP_VERSION"); !version.empty()) settings.version = version;
  if (auto key = env("OXTAVEN_TEST_UPDATER_PUBKEY"); !key.empty()) settings.updater_pubkey = key;
  return settings;
}

void apply_test_gateway(AppConfig& config) {
  const auto origin = test_gateway_origin();
  if (!origin) return;
  // Each endpoint keeps its path; only the gateway's origin changes.
  for (auto& endpoint : config.updater.endpoints) {
    const auto path = endpoint.find('/', endpoint.find("://") + 3);
    endpoint = *origin + (path == std::string::npos ? std::string() : endpoint.substr(path));
  }
}

}  // namespace oxtaven::app_config

#endif
