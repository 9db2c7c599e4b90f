#pragma once
// The other side of the Codex home: the account status, the way back from the relay to the
// user's own settings and login, the sign-out of the own login, and the clean-up of device tokens
// an earlier layout kept in `auth.json`.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace oxtaven::real_codex_config {

struct CodexAccountStatus {
  std::string mode;  // "oxtaven", "own" or "none"
  bool own_login = false;
  std::optional<std::string> own_account_name;
  friend bool operator==(const CodexAccountStatus&, const CodexAccountStatus&) = default;
  nlohmann::ordered_json to_json() const;
};

// Under the process mutex ("ChatGPT 配置检查不可用" when it is broken).
Result<CodexAccountStatus> account_status(const std::filesystem::path& codex_home, std::string_view relay_id);
Result<CodexAccountStatus> account_status_without_lock(const std::filesystem::path& codex_home,
                                                       std::string_view relay_id);
// The trimmed `email` of an ID token's payload; none for anything malformed.
std::optional<std::string> email_from_identity_token(std::string_view token);

// The caller holds both locks. Rewrites `auth.json` without a device token in
// `OPENAI_API_KEY`, with backups under `suffix`; nothing when there is none.
Result<std::vector<std::filesystem::path>> normalize_legacy_auth(const std::filesystem::path& codex_home,
                                                                 std::string_view suffix);
Result<std::vector<std::filesystem::path>> restore_own_account(const std::filesystem::path& codex_home,
                                                               std::string_view relay_id, std::string_view suffix);
Result<std::vector<std::filesystem::path>> sign_out_own_account(const std::filesystem::path& codex_home,
                                                                std::string_view relay_id, std::string_view suffix,
                                                                bool forget);

}  // namespace oxtaven::real_codex_config
