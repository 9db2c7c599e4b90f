#include "account/transaction/relay_home_config.h"

#include "account/transaction/relay_write.h"

namespace oxtaven::real_codex_config {

Result<bool> RelayHomeConfig::is_configured(const std::filesystem::path& home, std::string_view config_toml,
                                            std::string_view device_token) {
  return real_codex_config::is_configured(home, config_toml, device_token);
}

Result<std::vector<std::filesystem::path>> RelayHomeConfig::write_config_pair(const std::filesystem::path& home,
                                                                               std::string_view config_toml,
                                                                               std::string_view device_token,
                                                                               std::string_view backup_suffix) {
  return real_codex_config::write_config_pair(home, config_toml, device_token, backup_suffix);
}

}  // namespace oxtaven::real_codex_config
