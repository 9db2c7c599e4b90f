#pragma once
// The relay configuration commands: point the user's Codex at the relay, and tell whether it
// already points there.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/commands/app_stop.h"
#include "base/error.h"
#include "base/strict_json.h"

namespace oxtaven::commands {

struct WriteRealCodexConfigInput {
  std::string gateway_base_url;
  std::string model;
  std::string provider;
  std::string device_token;
  bool allow_real_write = false;

  // The page's `input` object (all five keys required, others ignored). The error names the
  // record and never quotes a value.
  static Result<WriteRealCodexConfigInput> from_json(std::string_view command, const nlohmann::json& input);
};

inline auto json_record(strict_json::Tag<WriteRealCodexConfigInput>) {
  using I = WriteRealCodexConfigInput;
  return strict_json::record("WriteRealCodexConfigInput", strict_json::field("gateway_base_url", &I::gateway_base_url),
                             strict_json::field("model", &I::model), strict_json::field("provider", &I::provider),
                             strict_json::field("device_token", &I::device_token),
                             strict_json::field("allow_real_write", &I::allow_real_write));
}

struct WriteRealCodexConfigResult {
  std::filesystem::path config_path;
  std::filesystem::path auth_path;
  std::vector<std::filesystem::path> backups;
  nlohmann::ordered_json to_json() const;
};

// The checks of the input, in order; the first failing one gives its (English) text.
Status validate_write_input(const WriteRealCodexConfigInput& input);
// The provider id that may become a bare TOML key: 1 to 64 ASCII letters, digits, '_' or '-'.
bool valid_provider_id(std::string_view provider);
// The relay configuration template. Errors only for a provider id that is not valid_provider_id.
Result<std::string> build_config_toml(const WriteRealCodexConfigInput& input);
// The remembered session's device token must be `device_token`, byte for byte.
Status ensure_current_session(const AccountCommandSeams& seams, std::string_view device_token);
// `HOME`/.codex; "HOME is not set".
Result<std::filesystem::path> codex_home();

Result<WriteRealCodexConfigResult> write_real_codex_config_blocking(const WriteRealCodexConfigInput& input,
                                                                    const AccountCommandSeams& seams);
Result<bool> is_real_codex_configured(const WriteRealCodexConfigInput& input);

}  // namespace oxtaven::commands
