#pragma once
// Reads one command's arguments by key from the call's JSON object.
//
// An argument that is missing where required, or has the wrong type, gives the shell's argument
// error: a text that names the command, the key and the expected type and never the value (a
// token or a password typed into the wrong field must not come back in an error). Keys a command
// does not read are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/locale_relay_input.h"
#include "base/error.h"

namespace oxtaven::app {

class Args {
 public:
  // `args` is the call's argument object; null counts as an empty object.
  Args(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  Result<std::string> string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<double> float64(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  // Missing or null: nothing.
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  // A record owned by another subsystem, handed on as its JSON object (or array, for a record
  // whose reader also takes its fields in order).
  Result<nlohmann::json> record(std::string_view key, std::string_view record_name, bool or_array = false) const;
  Result<commands::LocaleRelayInput> relay(std::string_view key) const;
  // Missing or null: nothing.
  Result<std::optional<commands::LocaleRelayInput>> optional_relay(std::string_view key) const;

  // The text for an argument object that is not a JSON object at all.
  std::optional<std::string> shape_error() const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  std::unexpected<std::string> missing(std::string_view key, std::string_view type) const;
  std::unexpected<std::string> mistyped(std::string_view key, std::string_view type) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace oxtaven::app
