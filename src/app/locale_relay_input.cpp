#include "app/locale_relay_input.h"

#include <nlohmann/json.hpp>

namespace oxtaven::commands {
namespace {

constexpr std::string_view kRecord = "struct LocaleRelayInput";

Result<LocaleRelayInput> read_fields(const nlohmann::json* host, const nlohmann::json* port,
                                     const nlohmann::json* secure) {
  if (host == nullptr) return fail("missing field `host`");
  if (port == nullptr) return fail("missing field `port`");
  if (!host->is_string()) return fail("invalid type for field `host`: expected a string");
  // JSON numbers written with a fraction or exponent are not integers, even when whole.
  if (!port->is_number_unsigned() || port->get<std::uint64_t>() > 0xFFFF)
    return fail("invalid value for field `port`: expected u16");
  if (secure != nullptr && !secure->is_boolean()) return fail("invalid type for field `secure`: expected a boolean");
  LocaleRelayInput relay;
  relay.host = host->get<std::string>();
  relay.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  relay.secure = secure != nullptr && secure->get<bool>();
  return relay;
}

}  // namespace

Result<LocaleRelayInput> LocaleRelayInput::from_json(const nlohmann::json& value) {
  if (value.is_object()) {
    auto field = [&](const char* key) -> const nlohmann::json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    return read_fields(field("host"), field("port"), field("secure"));
  }
  if (value.is_array()) {
    if (value.size() < 2 || value.size() > 3)
      return fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(kRecord) +
                  " with 2 or 3 elements");
    return read_fields(&value[0], &value[1], value.size() == 3 ? &value[2] : nullptr);
  }
  return fail("invalid type: expected " + std::string(kRecord));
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
