#pragma once
// Changing Codex's `config.toml` and `auth.json` as one transaction: backups first, a journal
// that says how to undo everything, the auth-cache moves, both files written atomically and
// verified, the thread history migrated, then the journal marked committed and removed. A
// failure after the journal exists rolls everything back; a journal left by a crash is finished
// (committed) or undone (uncommitted) by the next configuration write.
//
// Locks: every write holds config_lock::lock() and then operation_lock() of its Codex home from
// before recover_pending until after its commit or rollback. Checks hold only the mutex.
// Files written here go through the private atomic writer (mode 0600); backup folders are 0700.
// Errors are user-facing texts; none carries file contents or a token.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/auth_cache.h"
#include "account/toml/toml_document.h"
#include "base/error.h"
#include "base/process.h"
#include "base/poison_mutex.h"

namespace oxtaven::config_lock {
// The process-wide mutex of every Codex configuration operation.
PoisonableMutex& lock();
}  // namespace oxtaven::config_lock

namespace oxtaven::real_codex_config {

namespace fs = std::filesystem;

inline constexpr std::string_view kConfigFile = "config.toml";
inline constexpr std::string_view kAuthFile = "auth.json";
inline constexpr std::string_view kJournalFile = "oxtaven-config-transaction.json";
inline constexpr std::string_view kLockFile = "oxtaven-account.lock";
inline constexpr std::string_view kBackupDir = "backups-llm";
inline constexpr std::string_view kOriginalAccountFile = "backups-llm/original-account.json";
inline constexpr std::string_view kOriginalAccountName = "original-account.json";
// How the account gateway's device tokens begin; such a token in `OPENAI_API_KEY` is a legacy key.
inline constexpr std::string_view kDeviceTokenPrefix = "oxt_device_";
// The relay provider id that moves the user's own login aside.
inline constexpr std::string_view kRelayProvider = "Oxtaven";

struct ConfigJournal {
  std::optional<std::string> original_config;  // standard Base64
  std::optional<std::string> original_auth;    // standard Base64
  bool writes_auth = true;
  bool committed = false;
  std::optional<auth_cache::Transition> auth_cache;
  // The provider the new config.toml names: a recovery that restored config.toml and stopped
  // still knows which threads Codex started under it. Journals written before it was kept have
  // none; the config.toml found then stands in for it.
  std::optional<std::string> new_provider;
};

// The user's own settings from before the relay.
struct OriginalAccount {
  std::optional<std::string> model;
  std::optional<std::string> model_provider;
  std::optional<nlohmann::json> openai_api_key;  // never a JSON null
  friend bool operator==(const OriginalAccount&, const OriginalAccount&) = default;
};

struct PairChange {
  TomlDocument document;
  std::optional<nlohmann::json> new_auth;
  std::optional<std::string> old_config;
  std::optional<std::string> old_auth;
  std::string suffix;
};

struct Migration {
  std::string from;
  std::string to;
  std::string suffix;
};

struct CallerSteps {
  // Empty: no verification. False is reported as `verify_failed`.
  std::function<Result<bool>()> verify;
  std::string verify_failed;
  std::optional<Migration> migration;
};

using JournalWriter = std::function<Status(const fs::path& path, const ConfigJournal& journal)>;

// Plans the auth cache for the change's direction (relay when the document's top-level
// `model_provider` is exactly "Oxtaven"), then commit_pair_with_transition.
Result<std::vector<fs::path>> commit_pair(const fs::path& codex_home, const PairChange& change,
                                          const CallerSteps& steps);
// The generic commit with its rollback. Returns the backups written and the files the transition
// puts aside.
Result<std::vector<fs::path>> commit_pair_with_transition(const fs::path& codex_home, const PairChange& change,
                                                          const std::optional<auth_cache::Transition>& transition,
                                                          const CallerSteps& steps,
                                                          const JournalWriter& journal_writer);

// The exclusive, non-waiting lock of a Codex home across processes; held while the value lives.
class OperationLock {
 public:
  OperationLock(OperationLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OperationLock& operator=(OperationLock&&) = delete;
  OperationLock(const OperationLock&) = delete;
  ~OperationLock();

 private:
  friend Result<OperationLock> operation_lock(const fs::path& codex_home);
  explicit OperationLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};
// Errors: "无法创建 ChatGPT 配置目录", "无法锁定账号切换", the permission text, and
// "账号切换正在进行，请稍后重试" when the lock is held elsewhere or flock fails.
Result<OperationLock> operation_lock(const fs::path& codex_home);

// Finishes or undoes whatever a journal left behind; with no journal, rolls back a pending
// thread migration. First sweeps the temporary files of writers that are gone.
Status recover_pending(const fs::path& codex_home);

std::string journal_text(const ConfigJournal& journal);
Result<ConfigJournal> parse_journal(std::string_view text);
// Writes the journal privately, then flushes it again in place and flushes its folder.
Status write_journal(const fs::path& path, const ConfigJournal& journal);

// Writes `bytes` back privately, or removes the file when there are none.
Status restore(const fs::path& path, const std::optional<std::string>& bytes);
// The whole file (at most a few MiB), none when missing; "读取 ChatGPT 配置失败: " and the
// system's text otherwise.
Result<std::optional<std::string>> read_optional(const fs::path& path);
// The folder `relative` (plain names) below the Codex home, opened without following a symbolic
// link below the home (the home itself may be one); an empty descriptor when it does not exist.
// Errors: the system's text (ELOOP's for a link).
Result<process::OwnedFd> open_folder_below(const fs::path& codex_home, const fs::path& relative);
// read_optional for the file `name` in the home's `backups-llm`, following no link planted at the
// folder or at the file: such a link gives the read error with the system's text.
Result<std::optional<std::string>> read_optional_backup(const fs::path& codex_home, std::string_view name);
// Removes the private writer's temporary files ("….oxtaven-tmp-<pid>-<uuid>") that a process
// which is gone left in the Codex home, in `backups-llm` or in its auth cache folder, where a
// crash during a write leaves them holding the user's settings or login. Files of a live process
// and anything that cannot be examined are left; no link is followed.
void sweep_left_temporaries(const fs::path& codex_home);
// One JSON object, or "ChatGPT 登录配置格式无效".
Result<nlohmann::json> parse_auth(std::string_view bytes);
// The login without a device token in `OPENAI_API_KEY` (the saved own key put back when there is
// one); none when the login holds no such token.
std::optional<nlohmann::json> without_legacy_key(const nlohmann::json& login, const OriginalAccount& saved);
bool has_legacy_key(const nlohmann::json& login);

std::string original_account_text(const OriginalAccount& account);
Result<OriginalAccount> parse_original_account(std::string_view text);
Status save_original_account(const fs::path& codex_home, const OriginalAccount& account);
// None when the file does not exist; "原账号设置记录损坏" when it is not a record.
Result<std::optional<OriginalAccount>> load_original_account(const fs::path& codex_home);
OriginalAccount original_account_from(const TomlDocument& document, const nlohmann::json& login,
                                      std::string_view relay_id);

// The document's top-level `model_provider` when it is a string.
std::optional<std::string> top_level_string(const TomlDocument& document, std::string_view key);

}  // namespace oxtaven::real_codex_config
