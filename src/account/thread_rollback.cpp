// Finishing a pending thread migration: commit removes the journal; roll back restores every
// row, header, file and offset from it. Every check accepts both the state from before the
// migration and the migrated one, so a roll back that stopped half-way can simply run again.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "account/thread_migration.h"
#include "account/thread_migration_steps.h"
#include "account/thread_rollback_plan.h"
#include "account/thread_test_hooks.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoIndex = "会话索引缺失，无法恢复账号切换";
constexpr std::string_view kNoHistory = "会话分页索引缺失，已保留恢复记录";
constexpr std::string_view kOffsetsChanged = "会话分页索引已变化，已保留恢复记录";
constexpr std::string_view kReplaced = "会话文件已被替换或截断，已保留恢复记录";
constexpr std::string_view kBadPatch = "会话头恢复记录无效，原始数据已保留";
constexpr std::string_view kHeaderChanged = "会话头已被其他程序修改，已保留最新内容和恢复记录";

Status restore_snapshot(const Database& db, const OffsetSnapshot& snapshot) {
  for (const auto& turn : snapshot.turns) {
    auto changed = turn_restore(db, turn, snapshot.id);
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(std::string(kOffsetsChanged));
  }
  for (const auto& projection : snapshot.projections) {
    auto changed = projection_restore(db, projection, snapshot.id);
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(std::string(kOffsetsChanged));
  }
  return {};
}

// The row and offsets of one rewritten thread, when its row still names `to` (the row and the
// offsets moved together in one transaction, so a row naming `from` has its offsets as before).
// Offsets move back by the header's growth: the snapshot gives them exactly, unless a writer
// added lines since, whose offsets (and the progress it recorded) count from the migrated header.
Status restore_rewrite_rows(const PreparedIndex& index, const Pending& pending, const FileRewrite& entry,
                            const RewritePlan& plan, const OffsetSnapshot* snapshot) {
  if (plan.provider != pending.to) return {};
  if (auto r = provider_restore(index.db, pending.from, entry.id); !r) return r;
  if (!index.history_attached || entry.delta == 0) return {};
  if (snapshot && !plan.appended) return restore_snapshot(index.db, *snapshot);
  if (entry.delta == INT64_MIN) return fail(std::string(kOffsetsChanged));
  return shift_offsets(index.db, entry.id, -entry.delta);
}

}  // namespace

Status roll_back_pending(const fs::path& codex_home, const Pending& pending, ThreadHistoryTimings timings,
                         WriterLocks& locks, bool index_untouched) {
  std::optional<PreparedIndex> prepared;
  if (!index_untouched) {
    // The index's write lock is taken batch by batch, below.
    auto opened = prepare_index(codex_home, timings, false);
    if (!opened) return fail(opened.error());
    if (!*opened) return fail(std::string(kNoIndex));
    prepared = std::move(**opened);
    if (!pending.offsets.empty() && !prepared->history_attached) return fail(std::string(kNoHistory));
  }
  PreparedIndex* index = prepared ? &*prepared : nullptr;
  std::error_code ec;
  const fs::path resolved_home = fs::canonical(codex_home, ec);
  if (ec) return fail(os_error_text(ec));
  // Every entry is checked before anything is written, so a refusal leaves every header, file
  // and row as it was. Each is checked under its thread's writer lock; a journal larger than one
  // batch of locks has each entry checked once more when its batch is restored.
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

  // Restored batch by batch: a batch's rows are restored first, in one index transaction that
  // stays open until its files are back, so a row that cannot be restored one to one refuses
  // before the batch writes anything; its writer locks are let go only once that transaction
  // has committed, so Codex never loads a thread whose file and row disagree.
  const std::size_t count = pending.headers.size() + pending.files.size();
  std::unordered_map<std::string_view, const OffsetSnapshot*> snapshots;
  for (const auto& snapshot : pending.offsets) snapshots.emplace(snapshot.id, &snapshot);
  const auto snapshot_of = [&](std::string_view id) -> const OffsetSnapshot* {
    auto found = snapshots.find(id);
    return found == snapshots.end() ? nullptr : found->second;
  };
  const auto id_of = [&](std::size_t k) -> const std::string& {
    return k < pending.headers.size() ? pending.headers[k].id : pending.files[k - pending.headers.size()].id;
  };
  for (std::size_t first = 0, end = 0; first < count; first = end) {
    if (!locks.holds(id_of(first)) && locks.full()) locks.release();
    if (index)
      if (auto r = begin_write(index->db); !r) return r;
    for (end = first; end < count && (locks.holds(id_of(end)) || !locks.full()); ++end) {
      const bool kept = locks.holds(id_of(end));
      if (auto r = locks.hold(id_of(end)); !r) return r;
      if (end < pending.headers.size()) {
        const HeaderPatch& patch = pending.headers[end];
        if (auto file = recovery_header_file(resolved_home, pending, patch); !file) return fail(file.error());
        if (index) {
          if (auto r = require_known_provider(provider_of_thread(index->db, patch.id), pending); !r) return r;
          if (auto r = provider_restore(index->db, pending.from, patch.id); !r) return r;
        }
        continue;
      }
      const std::size_t i = end - pending.headers.size();
      const FileRewrite& entry = pending.files[i];
      if (!kept) {  // let go since it was checked
        auto plan = plan_rewrite(index, resolved_home, pending, entry);
        if (!plan) return fail(plan.error());
        plans[i] = std::move(*plan);
      }
      if (index)
        if (auto r = restore_rewrite_rows(*index, pending, entry, plans[i], snapshot_of(entry.id)); !r) return r;
    }
    for (std::size_t k = first; k < end; ++k) {
      if (k < pending.headers.size()) {
        auto file = recovery_header_file(resolved_home, pending, pending.headers[k]);
        if (!file) return fail(file.error());
        if (auto r = write_header(*file, pending.headers[k].original); !r) return r;
        test_hooks::reached("restore_header");
        continue;
      }
      const std::size_t i = k - pending.headers.size();
      if (auto r = restore_file(resolved_home, pending.files[i], plans[i]); !r) return r;
    }
    if (index) {
      test_hooks::reached("restore_commit");
      if (auto r = commit(index->db); !r) return r;
      test_hooks::reached("restore_committed");
    }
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
