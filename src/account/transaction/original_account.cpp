// The user's own settings from before the relay: `backups-llm/original-account.json`.
#include <cerrno>

#include "account/private_dirs.h"
#include "account/transaction/config_transaction.h"
#include "base/files.h"
#include "base/strict_json.h"

namespace oxtaven::real_codex_config {

inline auto json_record(strict_json::Tag<OriginalAccount>) {
  using A = OriginalAccount;
  return strict_json::record("OriginalAccount", strict_json::field("model", &A::model, strict_json::or_default),
                             strict_json::field("model_provider", &A::model_provider, strict_json::or_default),
                             strict_json::field("openai_api_key", &A::openai_api_key, strict_json::or_default))
      .accepting_array();
}

std::string original_account_text(const OriginalAccount& account) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["model"] = account.model ? nlohmann::ordered_json(*account.model) : nlohmann::ordered_json(nullptr);
  out["model_provider"] =
      account.model_provider ? nlohmann::ordered_json(*account.model_provider) : nlohmann::ordered_json(nullptr);
  out["openai_api_key"] = account.openai_api_key ? nlohmann::ordered_json(*account.openai_api_key)
                                                 : nlohmann::ordered_json(nullptr);
  return out.dump(2);
}

Result<OriginalAccount> parse_original_account(std::string_view text) {
  auto read = strict_json::read<OriginalAccount>(text);
  if (!read) return fail("原账号设置记录损坏");
  // A saved null is the same as nothing saved.
  if (read->openai_api_key && read->openai_api_key->is_null()) read->openai_api_key.reset();
  return std::move(*read);
}

Status save_original_account(const fs::path& codex_home, const OriginalAccount& account) {
  const fs::path path = codex_home / kOriginalAccountFile;
  // The home may be a link of the user's; a link planted at `backups-llm` is refused.
  if (auto r = create_private_directories(codex_home); !r) return r;
  if (auto r = create_private_directories(codex_home, kBackupDir); !r) return r;
  std::string text;
  try {
    text = original_account_text(account);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (auto r = connect::write_private_file_atomic(path, text); !r) return fail("保存原账号设置失败: " + r.error());
  return {};
}

Result<std::optional<OriginalAccount>> load_original_account(const fs::path& codex_home) {
  auto bytes = read_optional_backup(codex_home, kOriginalAccountName);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return std::optional<OriginalAccount>();
  auto account = parse_original_account(**bytes);
  if (!account) return fail(account.error());
  return std::optional(std::move(*account));
}

OriginalAccount original_account_from(const TomlDocument& document, const nlohmann::json& login,
                                      std::string_view relay_id) {
  OriginalAccount out;
  out.model = top_level_string(document, "model");
  if (auto provider = top_level_string(document, "model_provider"); provider && *provider != relay_id)
    out.model_provider = std::move(provider);
  if (login.is_object()) {
    if (auto it = login.find("OPENAI_API_KEY"); it != login.end() && !it->is_null()) out.openai_api_key = *it;
  }
  return out;
}

}  // namespace oxtaven::real_codex_config
