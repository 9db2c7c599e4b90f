#pragma once
// What the WeChat connection uses of the account subsystem: the remembered session and the Codex
// home configuration. The account subsystem implements these interfaces; the WeChat code holds
// them by reference, and tests give fakes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oxtaven::connect {

// The signed-in user's remembered session.
class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // Blocking (callers run it on the pool for blocking work): the device token of the remembered
  // session, or nullopt when no session is remembered. Errors: "无法读取登录状态" when the session
  // cache's lock is broken; "无法读取已保存的登录状态" when the stored record does not parse.
  virtual Result<std::optional<std::string>> load_device_token() = 0;
};

// The relay configuration of a Codex home (config.toml and auth.json).
class CodexHomeConfig {
 public:
  virtual ~CodexHomeConfig() = default;
  // Whether `home` already holds the relay configuration of `config_toml` with `device_token`
  // as the provider's bearer token, so that nothing needs writing. False while a configuration
  // transaction is pending there or the user's own login is active. Errors:
  // "ChatGPT 配置检查不可用" when the configuration lock is unusable, or a file's read error.
  virtual Result<bool> is_configured(const std::filesystem::path& home, std::string_view config_toml,
                                     std::string_view device_token) = 0;
  // Merges the relay configuration into `home` as one journaled transaction; gives the backup
  // paths it kept (ending in `backup_suffix`). On failure everything written is rolled back and
  // the error says what was restored.
  virtual Result<std::vector<std::filesystem::path>> write_config_pair(const std::filesystem::path& home,
                                                                        std::string_view config_toml,
                                                                        std::string_view device_token,
                                                                        std::string_view backup_suffix) = 0;
};

}  // namespace oxtaven::connect
