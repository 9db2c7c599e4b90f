#pragma once
// The account subsystem's side of the WeChat worker's Codex home: the relay check and write of
// this subsystem, behind the interface the WeChat connection holds.
#include "weixin/account_services.h"

namespace oxtaven::real_codex_config {

class RelayHomeConfig final : public connect::CodexHomeConfig {
 public:
  Result<bool> is_configured(const std::filesystem::path& home, std::string_view config_toml,
                             std::string_view device_token) override;
  Result<std::vector<std::filesystem::path>> write_config_pair(const std::filesystem::path& home,
                                                                std::string_view config_toml,
                                                                std::string_view device_token,
                                                                std::string_view backup_suffix) override;
};

}  // namespace oxtaven::real_codex_config
