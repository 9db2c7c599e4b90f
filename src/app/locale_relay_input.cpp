#include "app/locale_relay_input.h"

#include <nlohmann/json.hpp>

#include "app/argument_record.h"

namespace oxtaven::commands {

constexpr auto json_record(strict_json::Tag<LocaleRelayInput>) {
  return strict_json::record("LocaleRelayInput", strict_json::field("host", &LocaleRelayInput::host),
                             strict_json::field("port", &LocaleRelayInput::port),
                             strict_json::field("secure", &LocaleRelayInput::secure, strict_json::or_default))
      .accepting_array();
}

Result<LocaleRelayInput> LocaleRelayInput::from_json(const nlohmann::json& value) {
  return app::read_argument_record<LocaleRelayInput>(value);
}

bool valid_relay_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (unsigned char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<LocaleRelayInput> LocaleRelayInput::validated() const {
  if (!valid_relay_host(host) || port == 0) return std::nullopt;
  return *this;
}

}  // namespace oxtaven::commands
