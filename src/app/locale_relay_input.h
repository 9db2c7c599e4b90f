#pragma once
// The address of the locale relay, as UI commands pass it.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace oxtaven::commands {

struct LocaleRelayInput {
  std::string host;
  std::uint16_t port = 0;
  bool secure = false;

  // Reads an object {host, port, secure?} (other keys ignored) or an array [host, port, secure?].
  // The error names the record as "struct LocaleRelayInput" and never carries a value, so a
  // host typed into the wrong field never comes back in an error text.
  static Result<LocaleRelayInput> from_json(const nlohmann::json& value);

  // The record when its host is 1 to 253 bytes of ASCII letters, digits, '.' and '-' and its port
  // is not 0; nothing otherwise. There is no error text: an invalid relay counts as no relay.
  std::optional<LocaleRelayInput> validated() const;
};

// 1 to 253 bytes, each an ASCII letter, digit, '.' or '-'.
bool valid_relay_host(std::string_view host);

}  // namespace oxtaven::commands
