#include "account/transaction/own_account.h"

#include <cerrno>

#include <unistd.h>

#include "account/toml/config_toml.h"
#include "account/transaction/config_transaction.h"
#include "base/encoding.h"
#include "base/os_error.h"
#include "base/strict_json.h"
#include "base/text.h"

namespace oxtaven::real_codex_config {
namespace {

using Backups = std::vector<fs::path>;

Result<TomlDocument> document_of(const std::optional<std::string>& bytes) {
  if (!bytes) return TomlDocument();
  return parse_config(*bytes);
}

// Runs `body` holding the process mutex and the home's lock, after recovery.
template <class F>
Result<Backups> with_write_locks(const fs::path& codex_home, F body) {
  auto guard = config_lock::lock().lock();
  if (!guard) return fail("ChatGPT 配置写入不可用");
  auto held = operation_lock(codex_home);
  if (!held) return fail(held.error());
  if (auto r = recover_pending(codex_home); !r) return fail(r.error());
  return body();
}

}  // namespace

nlohmann::ordered_json CodexAccountStatus::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["mode"] = mode;
  out["ownLogin"] = own_login;
  out["ownAccountName"] = own_account_name ? nlohmann::ordered_json(*own_account_name) : nlohmann::ordered_json(nullptr);
  return out;
}

std::optional<std::string> email_from_identity_token(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(first + 1);
  if (const auto second = payload.find('.'); second != std::string_view::npos) payload = payload.substr(0, second);
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  auto bytes = base64_decode(payload, Base64Alphabet::Url, Base64Padding::Omitted);
  if (!bytes) return std::nullopt;
  auto value = strict_json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!value || !value->is_object()) return std::nullopt;
  auto it = value->find("email");
  if (it == value->end() || !it->is_string()) return std::nullopt;
  const std::string_view email = trim_unicode(it->get_ref<const std::string&>());
  if (email.empty() || email.size() > 254 || email.find('@') == std::string_view::npos || contains_control(email))
    return std::nullopt;
  return std::string(email);
}

Result<CodexAccountStatus> account_status(const fs::path& codex_home, std::string_view relay_id) {
  auto guard = config_lock::lock().lock();
  if (!guard) return fail("ChatGPT 配置检查不可用");
  return account_status_without_lock(codex_home, relay_id);
}

Result<CodexAccountStatus> account_status_without_lock(const fs::path& codex_home, std::string_view relay_id) {
  auto config = read_optional(codex_home / kConfigFile);
  if (!config) return fail(config.error());
  auto login_text = read_optional(codex_home / kAuthFile);
  if (!login_text) return fail(login_text.error());
  auto active = auth_cache::active_login(codex_home);
  if (!active) return fail(active.error());
  if (!*active) {
    auto stashed = auth_cache::personal_auth(codex_home);
    if (!stashed) return fail(stashed.error());
    if (*stashed) *login_text = std::move(*stashed);
  }
  if (!*config && !*login_text) return CodexAccountStatus{"none", false, std::nullopt};
  auto document = document_of(*config);
  if (!document) return fail(document.error());
  nlohmann::json login = nlohmann::json::object();
  if (*login_text) {
    auto parsed = parse_auth(**login_text);
    if (!parsed) return fail(parsed.error());
    login = std::move(*parsed);
  }
  CodexAccountStatus status;
  status.mode = top_level_string(*document, "model_provider") == relay_id ? "oxtaven" : "own";
  auto tokens = login.find("tokens");
  status.own_login = tokens != login.end() && tokens->is_object();
  if (status.own_login) {
    auto id_token = tokens->find("id_token");
    if (id_token != tokens->end() && id_token->is_string())
      status.own_account_name = email_from_identity_token(id_token->get_ref<const std::string&>());
  }
  return status;
}

Result<Backups> normalize_legacy_auth(const fs::path& codex_home, std::string_view suffix) {
  auto auth = read_optional(codex_home / kAuthFile);
  if (!auth) return fail(auth.error());
  if (!*auth) return Backups{};
  auto saved = load_original_account(codex_home);
  if (!saved) return fail(saved.error());
  auto login = parse_auth(**auth);
  if (!login) return fail(login.error());
  auto cleaned = without_legacy_key(*login, saved->value_or(OriginalAccount{}));
  if (!cleaned) return Backups{};
  auto config = read_optional(codex_home / kConfigFile);
  if (!config) return fail(config.error());
  auto document = document_of(*config);
  if (!document) return fail(document.error());
  PairChange change{std::move(*document), std::move(cleaned), std::move(*config), std::move(*auth), std::string(suffix)};
  return commit_pair_with_transition(codex_home, change, std::nullopt, CallerSteps{}, write_journal);
}

Result<Backups> restore_own_account(const fs::path& codex_home, std::string_view relay_id, std::string_view suffix) {
  return with_write_locks(codex_home, [&]() -> Result<Backups> {
    auto config = read_optional(codex_home / kConfigFile);
    if (!config) return fail(config.error());
    auto auth = read_optional(codex_home / kAuthFile);
    if (!auth) return fail(auth.error());
    if (!*config && !*auth) {
      auto stashed = auth_cache::personal_auth(codex_home);
      if (!stashed) return fail(stashed.error());
      if (!*stashed) return Backups{};
    }
    auto document = document_of(*config);
    if (!document) return fail(document.error());
    std::optional<nlohmann::json> login;
    if (*auth) {
      auto parsed = parse_auth(**auth);
      if (!parsed) return fail(parsed.error());
      login = std::move(*parsed);
    }
    auto saved = load_original_account(codex_home);
    if (!saved) return fail(saved.error());
    const OriginalAccount own = saved->value_or(OriginalAccount{});
    if (auto r = restore_own_settings(*document, relay_id, own.model, own.model_provider); !r) return fail(r.error());

    PairChange change{std::move(*document), std::nullopt, std::move(*config), std::move(*auth), std::string(suffix)};
    if (login) change.new_auth = without_legacy_key(*login, own);
    CallerSteps steps;
    const std::string relay(relay_id);
    steps.verify = [&codex_home, relay]() -> Result<bool> {
      auto status = account_status_without_lock(codex_home, relay);
      if (!status) return fail(status.error());
      return status->mode != "oxtaven";
    };
    steps.verify_failed = "切换回原账号后校验失败";
    steps.migration = Migration{relay, own.model_provider.value_or("openai"), std::string(suffix)};
    auto committed = commit_pair(codex_home, change, steps);
    if (!committed) return committed;
    auto legacy = normalize_legacy_auth(codex_home, std::string(suffix) + "-legacy");
    if (!legacy) return fail(legacy.error());
    committed->insert(committed->end(), legacy->begin(), legacy->end());
    return committed;
  });
}

Result<Backups> sign_out_own_account(const fs::path& codex_home, std::string_view relay_id, std::string_view suffix,
                                     bool forget) {
  return with_write_locks(codex_home, [&]() -> Result<Backups> {
    auto config = read_optional(codex_home / kConfigFile);
    if (!config) return fail(config.error());
    auto auth = read_optional(codex_home / kAuthFile);
    if (!auth) return fail(auth.error());
    std::optional<nlohmann::json> new_auth;
    if (*auth) {
      auto login = parse_auth(**auth);
      if (!login) return fail(login.error());
      if (login->contains("tokens")) {
        login->erase("tokens");
        login->erase("last_refresh");
        new_auth = std::move(*login);
      }
    }
    auto transition = auth_cache::sign_out(codex_home);
    if (!transition) return fail(transition.error());
    Backups backups;
    if (new_auth || *transition) {
      auto document = document_of(*config);
      if (!document) return fail(document.error());
      PairChange change{std::move(*document), std::move(new_auth), std::move(*config), std::move(*auth),
                        std::string(suffix)};
      CallerSteps steps;
      const std::string relay(relay_id);
      steps.verify = [&codex_home, relay]() -> Result<bool> {
        auto status = account_status_without_lock(codex_home, relay);
        if (!status) return fail(status.error());
        return !status->own_login;
      };
      steps.verify_failed = "退出 ChatGPT 账号后校验失败";
      auto committed = commit_pair_with_transition(codex_home, change, *transition, steps, write_journal);
      if (!committed) return committed;
      backups = std::move(*committed);
    }
    if (forget) {
      // Removed through the folder opened without following a link planted at it.
      auto folder = open_folder_below(codex_home, kBackupDir);
      if (!folder) return fail("删除原账号记录失败: " + folder.error());
      const std::string name(kOriginalAccountName);
      if (*folder && ::unlinkat(folder->get(), name.c_str(), 0) != 0 && errno != ENOENT)
        return fail("删除原账号记录失败: " + os_error_text(errno));
    }
    return backups;
  });
}

}  // namespace oxtaven::real_codex_config
