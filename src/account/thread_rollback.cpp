// Finishing a pending thread migration: commit removes the journal; roll back restores every
// row, header, file and offset from it. Every check accepts both the state from before the
// migration and the migrated one, so a roll back that stopped half-way can simply run again.
#include <cstdint>
#include <system_error>

#include "account/thread_migration.h"
#include "account/thread_migration_steps.h"
#include "account/thread_test_hooks.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoIndex = "会话索引缺失，无法恢复账号切换";
constexpr std::string_view kProviderChanged = "会话账号已被其他程序修改，请重试切换";
constexpr std::string_view kFileInUse = "会话仍在被其他程序使用，已保留最新内容，请退出后重试";
constexpr std::string_view kNoHistory = "会话分页索引缺失，已保留恢复记录";
constexpr std::string_view kOffsetsChanged = "会话分页索引已变化，已保留恢复记录";
constexpr std::string_view kReplaced = "会话文件已被替换或截断，已保留恢复记录";
constexpr std::string_view kBadPatch = "会话头恢复记录无效，原始数据已保留";
constexpr std::string_view kHeaderChanged = "会话头已被其他程序修改，已保留最新内容和恢复记录";
constexpr std::string_view kBackupOutside = "会话备份位于恢复记录目录之外，已保留恢复记录";

Status require_known_provider(const Result<std::string>& provider, const Pending& pending) {
  if (!provider) return fail(provider.error());
  if (*provider != pending.from && *provider != pending.to) return fail(std::string(kProviderChanged));
  return {};
}

// A journal must not be able to point the roll back outside the Codex home: the rollout path
// must validate like any other, and the backup must lie in the journal's own backup folder.
Status check_rewrite_entry(const fs::path& codex_home, const fs::path& resolved_home, const Pending& pending,
                           const FileRewrite& entry) {
  if (auto valid = validate_path(resolved_home, entry.path); !valid) return fail(valid.error());
  const auto& folder = pending.temporary_backups;
  auto name = entry.backup.filename();
  if (!folder || !is_backup_folder(codex_home, *folder) || entry.backup.parent_path() != *folder || name.empty() ||
      name == "." || name == "..")
    return fail(std::string(kBackupOutside));
  return {};
}

Status restore_rewrite(const PreparedIndex& index, const fs::path& resolved_home, const Pending& pending,
                       const FileRewrite& entry) {
  auto provider = provider_of_thread(index.db, entry.id);
  if (!provider) return fail(provider.error());
  auto backup = fs_ops::read_file(entry.backup);
  if (!backup) return fail(backup.error());
  auto valid = validate_path(resolved_home, entry.path);
  if (!valid) return fail(valid.error());
  auto file = locked_file(*valid);
  if (!file) return fail(file.error());
  auto is_backup = content_equals(*file, *backup);
  if (!is_backup) return fail(is_backup.error());
  if (!*is_backup) {
    // A backup whose header does not rewrite has no migrated form; only the backup itself matches.
    auto migrated = with_replaced_header(*backup, pending.from, pending.to);
    auto is_migrated = migrated ? content_equals(*file, *migrated) : Result<bool>(false);
    if (!is_migrated) return fail(is_migrated.error());
    if (!*is_migrated) return fail(std::string(kFileInUse));
  }
  if (*provider == pending.to) {
    if (auto r = provider_restore(index.db, pending.from, entry.id); !r) return r;
    if (index.history_attached && entry.delta != 0 && pending.offsets.empty()) {
      if (entry.delta == INT64_MIN) return fail(std::string(kOffsetsChanged));
      if (auto r = shift_offsets(index.db, entry.id, -entry.delta); !r) return r;
    }
  } else if (*provider != pending.from) {
    return fail(std::string(kProviderChanged));
  }
  if (auto r = write_durably(entry.path, *backup); !r) return r;
  test_hooks::reached("restore_file");
  return {};
}

Status restore_offsets(const PreparedIndex& index, const Pending& pending) {
  if (pending.offsets.empty()) return {};
  if (!index.history_attached) return fail(std::string(kNoHistory));
  for (const auto& snapshot : pending.offsets) {
    for (const auto& turn : snapshot.turns) {
      auto changed = turn_restore(index.db, turn, snapshot.id);
      if (!changed) return fail(changed.error());
      if (*changed != 1) return fail(std::string(kOffsetsChanged));
    }
    for (const auto& projection : snapshot.projections) {
      auto changed = projection_restore(index.db, projection, snapshot.id);
      if (!changed) return fail(changed.error());
      if (*changed != 1) return fail(std::string(kOffsetsChanged));
    }
  }
  return {};
}

Status roll_back(const fs::path& codex_home, const Pending& pending, ThreadHistoryTimings timings) {
  auto prepared = prepare_index(codex_home, timings);
  if (!prepared) return fail(prepared.error());
  if (!*prepared) return fail(std::string(kNoIndex));
  PreparedIndex& index = **prepared;
  std::error_code ec;
  const fs::path resolved_home = fs::canonical(codex_home, ec);
  if (ec) return fail(os_error_text(ec));

  for (const auto& patch : pending.headers) {
    if (auto file = recovery_header_file(resolved_home, pending, patch); !file) return fail(file.error());
    if (auto r = require_known_provider(provider_of_thread(index.db, patch.id), pending); !r) return r;
  }
  for (const auto& entry : pending.files)
    if (auto r = check_rewrite_entry(codex_home, resolved_home, pending, entry); !r) return r;

  for (const auto& patch : pending.headers) {
    auto file = recovery_header_file(resolved_home, pending, patch);
    if (!file) return fail(file.error());
    if (auto r = write_header(*file, patch.original); !r) return r;
    test_hooks::reached("restore_header");
    if (auto r = provider_restore(index.db, pending.from, patch.id); !r) return r;
  }
  for (const auto& entry : pending.files)
    if (auto r = restore_rewrite(index, resolved_home, pending, entry); !r) return r;
  if (auto r = restore_offsets(index, pending); !r) return r;
  test_hooks::reached("restore_commit");
  if (auto r = commit(index.db); !r) return r;
  test_hooks::reached("restore_committed");
  return clear_pending(codex_home, pending);
}

}  // namespace

Result<RolloutFile> recovery_header_file(const fs::path& resolved_home, const Pending& pending,
                                         const HeaderPatch& patch) {
  auto valid = validate_path(resolved_home, patch.path);
  if (!valid) return fail(valid.error());
  auto file = locked_file(*valid);
  if (!file) return fail(file.error());
  auto identity = file_identity(*file);
  if (!identity) return fail(identity.error());
  auto length = file_length(*file);
  if (!length) return fail(length.error());
  if (*identity != patch.identity || *length < patch.file_len) return fail(std::string(kReplaced));

  auto replaced = replace_header(patch.original, pending.from, pending.to);
  if (!replaced) return fail(replaced.error());
  if (replaced->delta != 0 || replaced->buffer != patch.updated) return fail(std::string(kBadPatch));

  auto header = read_header(*file);
  if (!header) return fail(header.error());
  if (header->size() != patch.original.size()) return fail(std::string(kHeaderChanged));
  for (std::size_t i = 0; i < header->size(); ++i)
    if ((*header)[i] != patch.original[i] && (*header)[i] != patch.updated[i]) return fail(std::string(kHeaderChanged));
  return file;
}

Status finish(const fs::path& codex_home, bool commit, ThreadHistoryTimings timings) {
  const fs::path journal = codex_home / kJournalName;
  if (!journal_present(journal)) return {};
  auto pending = read_journal(journal);
  if (!pending) return fail(pending.error());
  if (commit) return clear_pending(codex_home, *pending);
  return roll_back(codex_home, *pending, timings);
}

}  // namespace oxtaven::thread_provider
