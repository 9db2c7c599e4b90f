// Finishing a pending thread migration: commit removes the journal; roll back restores every
// row, header, file and offset from it. Every check accepts both the state from before the
// migration and the migrated one, so a roll back that stopped half-way can simply run again.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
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
// must validate like any other, and the backup must lie in the journal's own backup folder,
// reached without a symbolic link.
Status check_rewrite_entry(const fs::path& codex_home, const fs::path& resolved_home, const Pending& pending,
                           const FileRewrite& entry) {
  if (auto valid = validate_path(resolved_home, entry.path); !valid) return fail(valid.error());
  const auto& folder = pending.temporary_backups;
  auto name = entry.backup.filename();
  if (!folder || entry.backup.parent_path() != *folder || name.empty() || name == "." || name == ".." ||
      !backup_folder_in_place(codex_home, *folder))
    return fail(std::string(kBackupOutside));
  struct stat st {};
  if (::lstat(entry.backup.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(std::string(kBackupOutside));
  return {};
}

// True when `current` can be what an interrupted in-place write between the two versions left:
// every byte is the byte of either version at its place, or, past the shorter one, not yet
// written.
bool torn_between(std::string_view current, std::string_view shorter, std::string_view longer) {
  if (current.size() < shorter.size() || current.size() > longer.size()) return false;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const char c = current[i];
    if (i < shorter.size() ? c != shorter[i] && c != longer[i] : c != longer[i] && c != '\0') return false;
  }
  return true;
}

// What the roll back does to one rewritten file, decided before anything is written.
struct RewritePlan {
  std::string provider;  // the thread's provider in the index now
  bool write_backup = false;
  FileIdentity identity;  // of the file as checked; it must still be the same when written
  std::uint64_t length = 0;
};

// `index` is null when the index is known to be untouched: every row still names `from`.
Result<RewritePlan> plan_rewrite(const PreparedIndex* index, const fs::path& resolved_home, const Pending& pending,
                                 const FileRewrite& entry) {
  Result<std::string> provider = pending.from;
  if (index) provider = provider_of_thread(index->db, entry.id);
  if (auto r = require_known_provider(provider, pending); !r) return fail(r.error());
  auto opened = open_rewrite(resolved_home, entry);
  if (!opened) return fail(opened.error());
  const std::string* backup = &opened->backup;
  auto current = read_all(opened->file);
  if (!current) return fail(current.error());
  RewritePlan plan{std::move(*provider), false, opened->path.identity, current->size()};
  if (*current == *backup) return plan;
  // A file the migration never rewrote that another program appended to since: its header is
  // the original, the row still names `from`, and every earlier byte is the backup's.
  if (plan.provider == pending.from && current->size() > backup->size() && current->starts_with(*backup))
    return plan;
  // A backup whose header does not rewrite has no migrated form; only the backup itself matches.
  auto migrated = with_replaced_header(*backup, pending.from, pending.to);
  if (!migrated || (*current != *migrated && !torn_between(*current, *backup, *migrated)))
    return fail(std::string(kFileInUse));
  plan.write_backup = true;
  return plan;
}

Status restore_rows(const PreparedIndex& index, const Pending& pending, const std::vector<RewritePlan>& plans) {
  for (const auto& patch : pending.headers)
    if (auto r = provider_restore(index.db, pending.from, patch.id); !r) return r;
  for (std::size_t i = 0; i < pending.files.size(); ++i) {
    const FileRewrite& entry = pending.files[i];
    if (plans[i].provider != pending.to) continue;
    if (auto r = provider_restore(index.db, pending.from, entry.id); !r) return r;
    if (index.history_attached && entry.delta != 0 && pending.offsets.empty()) {
      if (entry.delta == INT64_MIN) return fail(std::string(kOffsetsChanged));
      if (auto r = shift_offsets(index.db, entry.id, -entry.delta); !r) return r;
    }
  }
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

Status restore_file(const fs::path& resolved_home, const FileRewrite& entry, const RewritePlan& plan) {
  auto opened = open_rewrite(resolved_home, entry);
  if (!opened) return fail(opened.error());
  auto length = file_length(opened->file);
  if (!length) return fail(length.error());
  if (opened->path.identity != plan.identity || *length != plan.length) return fail(std::string(kFileInUse));
  if (auto r = write_content(opened->file, opened->backup); !r) return r;
  test_hooks::reached("restore_file");
  return {};
}

}  // namespace

Status roll_back_pending(const fs::path& codex_home, const Pending& pending, ThreadHistoryTimings timings,
                         WriterLocks& locks, bool index_untouched) {
  std::optional<PreparedIndex> prepared;
  if (!index_untouched) {
    auto opened = prepare_index(codex_home, timings);
    if (!opened) return fail(opened.error());
    if (!*opened) return fail(std::string(kNoIndex));
    prepared = std::move(**opened);
  }
  const PreparedIndex* index = prepared ? &*prepared : nullptr;
  std::error_code ec;
  const fs::path resolved_home = fs::canonical(codex_home, ec);
  if (ec) return fail(os_error_text(ec));
  // Every entry is checked before anything is written, so a refusal leaves every header, file
  // and row as it was, and no thread ends with a header of one provider and a row of another.
  // Each is checked under its thread's writer lock, and written under it again: a journal larger
  // than one batch of locks has each file checked once more when it is written.
  for (const auto& patch : pending.headers) {
    if (auto r = locks.hold_in_batch(patch.id); !r) return r;
    if (auto file = recovery_header_file(resolved_home, pending, patch); !file) return fail(file.error());
    if (index)
      if (auto r = require_known_provider(provider_of_thread(index->db, patch.id), pending); !r) return r;
  }
  std::vector<RewritePlan> plans;
  for (const auto& entry : pending.files) {
    if (auto r = locks.hold_in_batch(entry.id); !r) return r;
    if (auto r = check_rewrite_entry(codex_home, resolved_home, pending, entry); !r) return r;
    auto plan = plan_rewrite(index, resolved_home, pending, entry);
    if (!plan) return fail(plan.error());
    plans.push_back(std::move(*plan));
  }
  // The index changes come first: they stay uncommitted until the files are back, and a row
  // that cannot be restored one to one refuses the whole roll back before any file is written.
  if (index)
    if (auto r = restore_rows(*index, pending, plans); !r) return r;

  for (const auto& patch : pending.headers) {
    if (auto r = locks.hold_in_batch(patch.id); !r) return r;
    auto file = recovery_header_file(resolved_home, pending, patch);
    if (!file) return fail(file.error());
    if (auto r = write_header(*file, patch.original); !r) return r;
    test_hooks::reached("restore_header");
  }
  for (std::size_t i = 0; i < pending.files.size(); ++i) {
    if (!plans[i].write_backup) continue;
    if (auto r = locks.hold_in_batch(pending.files[i].id); !r) return r;
    if (auto r = restore_file(resolved_home, pending.files[i], plans[i]); !r) return r;
  }
  if (prepared) {
    test_hooks::reached("restore_commit");
    if (auto r = commit(prepared->db); !r) return r;
    test_hooks::reached("restore_committed");
  }
  return clear_pending(codex_home, pending);
}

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
  auto batch = lock_batch_size();
  if (!batch) return fail(batch.error());
  WriterLocks locks(codex_home, *batch);
  return roll_back_pending(codex_home, *pending, timings, locks);
}

}  // namespace oxtaven::thread_provider
