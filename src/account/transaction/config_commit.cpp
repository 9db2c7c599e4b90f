// The generic commit of a configuration pair and its rollback.
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "account/toml/config_toml.h"
#include "account/private_dirs.h"
#include "account/thread_history/thread_migration.h"
#include "account/thread_history/thread_writer_lock.h"
#include "account/transaction/config_transaction.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::real_codex_config {
namespace {

std::string text_of(const Status& s) { return s ? std::string() : s.error(); }

Status remove_journal(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("清理配置恢复记录失败: " + os_error_text(errno));
  return {};
}

bool moves_auth_file(const std::optional<auth_cache::Transition>& transition) {
  if (!transition) return false;
  for (const auto& move : transition->moves)
    if (move.from == auth_cache::kAuthFile || move.to == auth_cache::kAuthFile) return true;
  return false;
}

// The provider a config.toml makes Codex use ("openai" when it names none).
std::string provider_of(const std::optional<std::string>& config) {
  if (!config) return "openai";
  auto document = parse_config(*config);
  if (!document) return "openai";
  return top_level_string(*document, "model_provider").value_or("openai");
}

struct Plan {
  fs::path home;
  fs::path config_path;
  fs::path auth_path;
  fs::path journal_path;
  bool writes_auth = false;
};

// Undoes everything after a failure with text `error` (the journal is on disk).
std::string roll_back(const Plan& plan, const PairChange& change, const std::optional<auth_cache::Transition>& transition,
                      const std::optional<Migration>& migration, std::string error) {
  // The threads go back first: while any of them cannot (Codex has one loaded), config.toml and
  // the login stay on the side the threads are on, and the journal stays for the next try.
  Status threads = thread_provider::finish(plan.home, false);
  if (threads && migration) threads = thread_provider::roll_back_started(plan.home, migration->from, migration->to);
  if (!threads) return error + "；会话恢复未完成，已保留恢复记录：" + threads.error();
  if (transition) {
    if (auto r = transition->rollback(plan.home); !r) return error + "；个人认证恢复未完成，已保留恢复记录：" + r.error();
  }
  const Status config = restore(plan.config_path, change.old_config);
  const Status auth = plan.writes_auth ? restore(plan.auth_path, change.old_auth) : Status{};
  if (config && auth) {
    // And those Codex started while the steps above ran, before config.toml named `from` again.
    if (migration)
      if (auto r = thread_provider::roll_back_started(plan.home, migration->from, migration->to); !r)
        return error + "；会话恢复未完成，已保留恢复记录：" + r.error();
    if (auto r = remove_journal(plan.journal_path); !r) {
      // The removal's own text already begins with the clean-up words.
      return error + "；" + r.error();
    }
    return error;
  }
  return error + "；原配置恢复失败: " + text_of(config) + " " + text_of(auth);
}

Status apply(const Plan& plan, const std::string& config_text, const std::string& auth_text,
             const std::optional<auth_cache::Transition>& transition, const CallerSteps& steps) {
  if (transition) {
    if (auto r = transition->apply(plan.home); !r) return r;
  }
  if (auto r = connect::write_private_file_atomic(plan.config_path, config_text); !r) return r;
  if (plan.writes_auth) {
    if (auto r = connect::write_private_file_atomic(plan.auth_path, auth_text); !r) return r;
  }
  if (steps.verify) {
    auto verified = steps.verify();
    if (!verified) return fail(verified.error());
    if (!*verified) return fail(steps.verify_failed);
  }
  if (steps.migration) {
    const auto& m = *steps.migration;
    if (auto r = thread_provider::migrate(plan.home, m.from, m.to, m.suffix); !r) return r;
  }
  return {};
}

}  // namespace

Result<std::vector<fs::path>> commit_pair(const fs::path& codex_home, const PairChange& change,
                                          const CallerSteps& steps) {
  const bool to_relay = top_level_string(change.document, "model_provider") == kRelayProvider;
  auto transition = auth_cache::prepare(codex_home, to_relay);
  if (!transition) return fail(transition.error());
  return commit_pair_with_transition(codex_home, change, *transition, steps, write_journal);
}

Result<std::vector<fs::path>> commit_pair_with_transition(const fs::path& codex_home, const PairChange& change,
                                                          const std::optional<auth_cache::Transition>& transition,
                                                          const CallerSteps& steps,
                                                          const JournalWriter& journal_writer) {
  // The thread migration needs room for a batch of writer locks; refuse before anything changes
  // when the process has none, rather than fail half-way and roll back.
  if (steps.migration)
    if (auto batch = thread_provider::lock_batch_size(); !batch) return fail(batch.error());
  Plan plan{codex_home, codex_home / kConfigFile, codex_home / kAuthFile, codex_home / kJournalFile};
  const std::string& config_text = change.document.render();
  // When the auth cache moves the login file it owns it: no write, no backup.
  plan.writes_auth = !moves_auth_file(transition) && change.new_auth.has_value();
  const bool backs_up_auth = plan.writes_auth && change.old_auth.has_value();
  std::string auth_text;
  if (plan.writes_auth) {
    try {
      auth_text = change.new_auth->dump(2) + "\n";
    } catch (const nlohmann::json::exception& e) {
      return fail(e.what());
    }
  }

  if (auto r = create_private_directories(codex_home); !r) return fail(r.error());

  std::vector<fs::path> backups;
  if (change.old_config || backs_up_auth) {
    const fs::path folder = codex_home / kBackupDir;
    if (auto r = create_private_directories(codex_home, kBackupDir); !r) return fail(r.error());
    if (change.old_config) {
      fs::path path = folder / (std::string(kConfigFile) + "." + change.suffix);
      if (auto r = connect::write_private_file_atomic(path, *change.old_config); !r) return fail(r.error());
      backups.push_back(std::move(path));
    }
    if (backs_up_auth) {
      fs::path path = folder / (std::string(kAuthFile) + "." + change.suffix);
      if (auto r = connect::write_private_file_atomic(path, *change.old_auth); !r) return fail(r.error());
      backups.push_back(std::move(path));
    }
  }
  if (transition) {
    for (auto& archive : transition->archives(codex_home)) backups.push_back(std::move(archive));
  }

  ConfigJournal journal;
  if (change.old_config) journal.original_config = base64_encode(*change.old_config);
  if (backs_up_auth) journal.original_auth = base64_encode(*change.old_auth);
  journal.writes_auth = plan.writes_auth;
  journal.committed = false;
  journal.auth_cache = transition;
  journal.new_provider = top_level_string(change.document, "model_provider").value_or("openai");
  if (auto r = journal_writer(plan.journal_path, journal); !r) return fail(r.error());

  if (auto r = apply(plan, config_text, auth_text, transition, steps); !r)
    return fail(roll_back(plan, change, transition, steps.migration, r.error()));

  journal.committed = true;
  if (auto r = journal_writer(plan.journal_path, journal); !r)
    return fail("账号切换的提交状态尚未确认，已保留恢复记录，请重试：" + r.error());
  if (auto r = thread_provider::finish(codex_home, true); !r) return fail(r.error());
  if (auto r = remove_journal(plan.journal_path); !r) return fail(r.error());
  return backups;
}

Status recover_pending(const fs::path& codex_home) {
  sweep_left_temporaries(codex_home);
  auto bytes = read_optional(codex_home / kJournalFile);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return thread_provider::finish(codex_home, false);
  auto journal = parse_journal(**bytes);
  if (!journal) return fail("配置恢复记录损坏，请先检查备份");
  // Threads first: a roll back that must refuse (a thread loaded right now) changes nothing, so
  // config.toml keeps naming the provider of the rows until a later try finishes both.
  if (auto threads = thread_provider::finish(codex_home, journal->committed); !threads) return threads;
  if (journal->committed) return remove_journal(codex_home / kJournalFile);
  std::optional<std::string> config, auth;
  for (auto [field, out] : {std::pair{&journal->original_config, &config}, std::pair{&journal->original_auth, &auth}}) {
    if (!*field) continue;
    auto decoded = base64_decode(**field);
    if (!decoded) return fail("配置恢复记录格式无效");
    *out = std::string(decoded->begin(), decoded->end());
  }
  // Threads Codex started under the new provider go back with the others: now, and again once
  // config.toml names the old one (a stop between the two finds it restored, so the journal names
  // the new provider).
  std::optional<std::pair<std::string, std::string>> started;  // from, to
  if (journal->new_provider) {
    started.emplace(provider_of(config), *journal->new_provider);
  } else if (auto current = read_optional(codex_home / kConfigFile); current && *current) {
    started.emplace(provider_of(config), provider_of(*current));
  }
  if (started)
    if (auto r = thread_provider::roll_back_started(codex_home, started->first, started->second); !r) return r;
  if (journal->auth_cache) {
    if (auto r = journal->auth_cache->rollback(codex_home); !r) return r;
  }
  if (auto r = restore(codex_home / kConfigFile, config); !r) return r;
  if (journal->writes_auth) {
    if (auto r = restore(codex_home / kAuthFile, auth); !r) return r;
  }
  // And those Codex started while the steps above ran.
  if (started)
    if (auto r = thread_provider::roll_back_started(codex_home, started->first, started->second); !r) return r;
  return remove_journal(codex_home / kJournalFile);
}

}  // namespace oxtaven::real_codex_config
