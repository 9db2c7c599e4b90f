#include "account/transaction/relay_write.h"

#include <sys/stat.h>

#include "account/toml/config_toml.h"
#include "account/thread_history/thread_writer_lock.h"
#include "account/transaction/config_transaction.h"
#include "account/transaction/own_account.h"
#include "base/text.h"

namespace oxtaven::real_codex_config {
namespace {

struct RelayTemplate {
  TomlDocument document;
  std::string provider;
};

Result<RelayTemplate> parse_template(std::string_view text) {
  auto document = TomlDocument::parse(text);
  if (!document) return fail("Oxtaven 配置模板无效");
  auto provider = top_level_string(*document, "model_provider");
  if (!provider) return fail("Oxtaven provider 配置无效");
  return RelayTemplate{std::move(*document), std::move(*provider)};
}

Result<std::vector<fs::path>> write_locked(const fs::path& codex_home, std::string_view relay_template,
                                           std::string_view device_token, std::string_view suffix) {
  if (auto r = recover_pending(codex_home); !r) return fail(r.error());
  // The thread migration needs room for a batch of writer locks: refuse before anything is saved.
  if (auto batch = thread_provider::lock_batch_size(); !batch) return fail(batch.error());
  auto legacy = normalize_legacy_auth(codex_home, std::string(suffix) + "-legacy");
  if (!legacy) return legacy;

  auto config_bytes = read_optional(codex_home / kConfigFile);
  if (!config_bytes) return fail(config_bytes.error());
  auto auth_bytes = read_optional(codex_home / kAuthFile);
  if (!auth_bytes) return fail(auth_bytes.error());
  TomlDocument document;
  if (*config_bytes) {
    auto parsed = parse_config(**config_bytes);
    if (!parsed) return fail(parsed.error());
    document = std::move(*parsed);
  }
  auto relay = parse_template(relay_template);
  if (!relay) return fail(relay.error());
  std::optional<nlohmann::json> login;
  if (*auth_bytes) {
    auto parsed = parse_auth(**auth_bytes);
    if (!parsed) return fail(parsed.error());
    login = std::move(*parsed);
  }

  // Only the settings from before the first switch are kept: a repeated relay write leaves them.
  if (top_level_string(document, "model_provider") != relay->provider) {
    const auto own = original_account_from(document, login ? *login : nlohmann::json::object(), relay->provider);
    if (auto r = save_original_account(codex_home, own); !r) return fail(r.error());
  }
  if (auto r = merge_relay_template(document, relay->document, relay->provider, device_token); !r)
    return fail(r.error());

  auto saved = load_original_account(codex_home);
  if (!saved) return fail(saved.error());
  const OriginalAccount own = saved->value_or(OriginalAccount{});

  PairChange change{std::move(document), std::nullopt, std::move(*config_bytes), std::move(*auth_bytes),
                    std::string(suffix)};
  if (login) change.new_auth = without_legacy_key(*login, own);

  CallerSteps steps;
  const std::string template_text(relay_template), token(device_token);
  steps.verify = [&codex_home, template_text, token] {
    return is_configured_without_journal(codex_home, template_text, token);
  };
  steps.verify_failed = "Oxtaven 配置写入后校验失败";
  steps.migration = Migration{own.model_provider.value_or("openai"), relay->provider, std::string(suffix)};

  auto committed = commit_pair(codex_home, change, steps);
  if (!committed) return committed;
  legacy->insert(legacy->end(), committed->begin(), committed->end());
  return legacy;
}

}  // namespace

Result<std::vector<fs::path>> write_config_pair(const fs::path& codex_home, std::string_view relay_template,
                                                std::string_view device_token, std::string_view backup_suffix) {
  auto guard = config_lock::lock().lock();
  if (!guard) return fail("ChatGPT 配置写入不可用");
  auto held = operation_lock(codex_home);
  if (!held) return fail(held.error());
  return write_locked(codex_home, relay_template, device_token, backup_suffix);
}

Result<bool> is_configured(const fs::path& codex_home, std::string_view relay_template,
                           std::string_view device_token) {
  auto guard = config_lock::lock().lock();
  if (!guard) return fail("ChatGPT 配置检查不可用");
  struct stat st {};
  if (::lstat((codex_home / kJournalFile).c_str(), &st) == 0) return false;
  auto active = auth_cache::active_login(codex_home);
  if (!active) return fail(active.error());
  if (*active) return false;
  return is_configured_without_journal(codex_home, relay_template, device_token);
}

Result<bool> is_configured_without_journal(const fs::path& codex_home, std::string_view relay_template,
                                           std::string_view device_token) {
  if (auto stash = auth_cache::personal_auth(codex_home); !stash) return fail(stash.error());
  auto config_bytes = read_optional(codex_home / kConfigFile);
  if (!config_bytes) return fail(config_bytes.error());
  if (!*config_bytes) return false;
  auto auth_bytes = read_optional(codex_home / kAuthFile);
  if (!auth_bytes) return fail(auth_bytes.error());
  auto document = parse_config(**config_bytes);
  if (!document) return fail(document.error());
  auto relay = parse_template(relay_template);
  if (!relay) return fail(relay.error());

  const auto& root = document->root();
  const auto& expected_root = relay->document.root();
  bool same = true;
  for (const char* key : {"model", "model_provider"}) {
    const auto* expected = expected_root.get(key);
    if (expected == nullptr || !same_value(root.get(key), *expected)) same = false;
  }

  const toml::node* expected_node = relay->document.find({"model_providers", relay->provider});
  const toml::table* expected_table = expected_node ? expected_node->as_table() : nullptr;
  if (expected_table == nullptr) return fail("Oxtaven provider 配置无效");
  const toml::node* actual_node = document->find({"model_providers", relay->provider});
  const auto* providers = root.get("model_providers");
  const toml::table* actual = providers && providers->is_table() && actual_node ? actual_node->as_table() : nullptr;
  if (actual != nullptr) {
    for (const auto& [key, value] : *expected_table)
      if (!same_value(actual->get(key.str()), value)) same = false;
  } else if (!expected_table->empty()) {
    same = false;
  }
  const toml::node* token = actual ? actual->get("experimental_bearer_token") : nullptr;
  if (token == nullptr || !token->is_string() || token->as_string()->get() != trim_unicode(device_token)) same = false;

  if (*auth_bytes) {
    auto login = parse_auth(**auth_bytes);
    if (!login) return fail(login.error());
    if (has_legacy_key(*login)) same = false;
  }
  auto active = auth_cache::active_login(codex_home);
  if (!active) return fail(active.error());
  if (*active) same = false;
  if (root.contains("locale_override")) same = false;
  return same;
}

}  // namespace oxtaven::real_codex_config
