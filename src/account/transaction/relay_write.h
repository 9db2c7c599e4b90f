#pragma once
// Pointing a Codex home at the relay, and checking whether it already points there.
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oxtaven::real_codex_config {

// Merges the relay template's `model`, `model_provider` and provider table into `config.toml`,
// with the trimmed device token as the provider's `experimental_bearer_token`, saves the own
// settings first when Codex does not use the relay yet, takes a legacy key out of `auth.json`,
// and commits with the thread history moved from the own provider to the relay. Holds both
// configuration locks throughout. Returns the backups written or put aside.
Result<std::vector<std::filesystem::path>> write_config_pair(const std::filesystem::path& codex_home,
                                                             std::string_view relay_template,
                                                             std::string_view device_token,
                                                             std::string_view backup_suffix);

// Whether the home holds exactly that relay configuration, with no open transaction and no own
// login in `auth.json`. Holds only the process mutex.
Result<bool> is_configured(const std::filesystem::path& codex_home, std::string_view relay_template,
                           std::string_view device_token);
// The same comparison without the journal test; the verification of every relay write.
Result<bool> is_configured_without_journal(const std::filesystem::path& codex_home, std::string_view relay_template,
                                           std::string_view device_token);

}  // namespace oxtaven::real_codex_config
