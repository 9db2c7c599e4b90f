// Finishing a pending thread migration: commit removes the journal; roll back restores every
// row, header, file and offset from it. Every check accepts both the state from before the
// migration and the migrated one, so a roll back that stopped half-way can simply run again.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "account/thread_history/base_followers.h"
#include "account/thread_history/offset_rebuild.h"
#include "account/thread_history/rows_by_rowid.h"
#include "account/thread_history/thread_migration.h"
#include "account/thread_history/thread_migration_steps.h"
#include "account/thread_history/thread_rollback_plan.h"
#include "account/thread_history/thread_rollback_threads.h"
#include "account/thread_history/thread_test_hooks.h"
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
constexpr std::string_view kStoreDamaged =
    "会话分页索引记录已损坏或过旧，已保留恢复记录；再试一次将按会话文件重建分页索引，会话内容不变";

Status restore_snapshot(const Database& db, const OffsetSnapshot& snapshot) {
  auto restore = OffsetRestore::prepare(db);
  if (!restore) return fail(restore.error());
  for (const auto& turn : snapshot.turns) {
    auto changed = restore->turn(turn, snapshot.id);
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(std::string(kOffsetsChanged));
  }
  for (const auto& projection : snapshot.projections) {
    auto changed = restore->projection(projection, snapshot.id);
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(std::string(kOffsetsChanged));
  }
  return {};
}

// The offsets of one rewritten file (its thread's row is restored once for the whole batch). A
// file that is rewritten now has every offset moved by the plan, counted as it was before any cut
// rewrite or, for lines appended after one, in the file as it is. A file already restored while
// its row was not (the roll back stopped before its commit) keeps the offsets of lines appended
// since as they are. Whatever its provider, a thread an earlier roll back restored has `record`:
// the offsets right before that restore and what it set them to. Rows it holds take those values
// (a commit that did not happen is made good; one that did left them at their values already),
// and only the rows Codex added behind its stop move by the plan: offsets from before a stopped
// rewrite and offsets Codex added behind it can lie on the same bytes, and only the rows tell
// them apart.
// `now`, when given, holds the thread's rows as they are (read for the restore record): a
// conversation of many turns is then not read a second time beside it. `snapshot` and `record`
// are used up.
Status restore_rewrite_rows(const PreparedIndex& index, const Pending& pending, const FileRewrite& entry,
                            const RewritePlan& plan, OffsetSnapshot* snapshot, RestoreRecord* record,
                            const OffsetSnapshot* now) {
  const bool moved = index.history_attached && entry.delta != 0;
  if (moved && entry.delta == INT64_MIN) return fail(std::string(kOffsetsChanged));
  if (!moved) return {};
  // The file the restore writes: its header and body, what an earlier rewrite kept, then what
  // lies behind where the stop left the file's end.
  std::optional<ReadToEnd> read_to_end;
  if (plan.keep_from)
    read_to_end = ReadToEnd{static_cast<std::int64_t>(plan.length),
                            static_cast<std::int64_t>(plan.header.size() + plan.body_len + plan.recorded +
                                                      (plan.length - *plan.keep_from))};
  if (record) {
    // Codex moves the projection's progress with each turn it adds: once it added one since that
    // restore, the progress counts where its turns do, even where it holds a value the record
    // lists (a line it appended over the place of one a power loss took can be as long).
    std::optional<OffsetSnapshot> read;
    if (!now) {
      auto rows = snapshot_offsets(index.db, entry.id);
      if (!rows) return fail(rows.error());
      read = std::move(*rows);
      now = &*read;
    }
    const bool added = [&] {
      const ByRowid<TurnOffsets> before_rows(&record->before.turns), after_rows(&record->after.turns);
      return std::any_of(now->turns.begin(), now->turns.end(), [&](const TurnOffsets& turn) {
        return before_rows.find(turn.rowid).empty() && after_rows.find(turn.rowid).empty();
      });
    }();
    if (added) record->before.projections.clear(), record->after.projections.clear();
    return remap_offsets(index.db, entry.id, plan.keep_from ? plan.offsets : OffsetMap{}, &record->before,
                         &record->after, now, read_to_end);
  }
  if (plan.provider != pending.to) {
    // Turns the migration saw count in the restored form, which the backup gives back whole: they
    // stay, wherever the plan moves what was appended behind the stop. The projection's progress
    // has one row, which Codex moves with each turn it adds: it stays only while Codex added none.
    if (plan.keep_from) {
      if (!snapshot) return remap_offsets(index.db, entry.id, plan.offsets, nullptr, nullptr, now, read_to_end);
      auto turns = count_turns(index.db, entry.id, std::nullopt);
      if (!turns) return fail(turns.error());
      if (*turns == static_cast<std::int64_t>(snapshot->turns.size()))
        return remap_offsets(index.db, entry.id, plan.offsets, snapshot, snapshot, now, read_to_end);
      snapshot->projections.clear();
      return remap_offsets(index.db, entry.id, plan.offsets, snapshot, snapshot, now, read_to_end);
    }
    if (plan.rewritten_before) {
      process::OwnedFd file(::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
      if (!file) return fail(os_error_text(errno));
      const std::uint64_t restored_len = plan.header.size() + plan.body_len;
      return realign_unrecorded_rows(index.db, entry.id, file.get(), plan.offsets, snapshot,
                                     KeptRegion{restored_len, restored_len + plan.kept_len});
    }
    return {};
  }
  if (snapshot && !plan.appended) return restore_snapshot(index.db, *snapshot);
  if (plan.keep_from) return remap_offsets(index.db, entry.id, plan.offsets, nullptr, nullptr, now, read_to_end);
  if (snapshot) {
    *snapshot = mapped(std::move(*snapshot), OffsetMap{{{1, entry.delta}}});
    return remap_offsets(index.db, entry.id, plan.offsets, snapshot, nullptr, now);
  }
  return remap_offsets(index.db, entry.id, plan.offsets, nullptr, nullptr, now);
}

// A roll back with the index writes a thread's restore record into the store before it restores
// the file. A thread whose row still names `to` (so that roll back had the index) and whose file
// shows such a restore (back in its restored form, or with lines a cut restore kept) but whose
// store has no record has had its store replaced by an older copy: the rows from before the
// restore and those Codex added since can no longer be told apart. A row naming `from` may have
// been restored by the migration's own roll back, which has no index and writes no record.
// Older journals are read as they always were.
Status require_restore_record(OffsetStore& saved, const PreparedIndex& index, const Pending& pending,
                              const FileRewrite& entry, const RewritePlan& plan) {
  if (pending.format < kJournalFormat || !index.history_attached || entry.delta == 0) return {};
  if (plan.provider != pending.to) return {};
  struct stat st {};
  const bool restored = !plan.keep_from || ::lstat(rewrite_record_path(entry.backup).c_str(), &st) == 0;
  if (!restored) return {};
  auto recorded = saved.has_record(entry.id);
  if (!recorded) return fail(recorded.error());
  if (!*recorded) return fail(std::string(kOffsetsChanged));
  return {};
}

// Reads what the restore reads of the thread from the store, so a store that holds what this
// program never writes there is found while nothing has changed yet.
Status store_readable(OffsetStore& saved, const Pending& pending, std::string_view id) {
  if (auto snapshot = saved.snapshot(pending, id); !snapshot) return fail(snapshot.error());
  if (auto record = saved.record(id); !record) return fail(record.error());
  return {};
}

// The first refusal for what the journal cannot restore as it recorded it keeps everything, so
// the right files put back are still used; it is noted in the journal (`way_out`), and the next
// roll back takes its way out instead of refusing again: an offset store that lacks what the
// journal needs has the rows it cannot restore placed on their files' lines; a patched
// conversation put back from an older, shorter copy is taken as it is, with its rows placed so.
Status refuse_and_note(const fs::path& codex_home, bool Pending::*way_out, std::string_view refusal) {
  const fs::path path = codex_home / kJournalName;
  auto journal = read_journal(path);
  if (!journal) return fail(journal.error());
  (*journal).*way_out = true;
  if (auto r = durable_journal(path, *journal); !r) return r;
  return fail(std::string(refusal));
}
Status refuse_and_note_rebuild(const fs::path& codex_home) {
  return refuse_and_note(codex_home, &Pending::rebuild_offsets, kStoreDamaged);
}

// Codex derives rows again from the file its thread names now, never from an earlier one of a
// reverted conversation: the rows of an earlier file that find no line are kept, not handed back.
Result<bool> hands_back(const Database& db, const Pending& pending, std::string_view id, const fs::path& path) {
  if (earlier_history(pending, id)) return false;
  auto state = thread_state(db, thread_of(pending, id));
  if (!state) return fail(state.error());
  std::error_code ec;
  return *state && fs::equivalent((*state)->rollout_path, path, ec);
}
// Puts the rows of a thread whose file was just restored on its lines, moved back by `shifts`;
// those that find none are handed back to Codex where it derives them again.
Status rebuild_rows(const Database& db, const Pending& pending, std::string_view id, const fs::path& path,
                    const std::vector<std::int64_t>& shifts, const AppendedRows* appended = nullptr) {
  auto hand_back = hands_back(db, pending, id, path);
  if (!hand_back) return fail(hand_back.error());
  process::OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return fail(os_error_text(errno));
  auto rebuilt = rebuild_offsets_from_lines(db, id, file.get(), shifts, appended, *hand_back);
  if (!rebuilt) return fail(rebuilt.error());
  return {};
}
// The shifts the journal and the restore know of; rows Codex recorded behind where the stop left
// the file's end move as the restore moved its bytes.
Status rebuild_rows(const Database& db, const Pending& pending, const FileRewrite& entry, const RewritePlan& plan) {
  std::vector<std::int64_t> shifts{entry.delta, -entry.delta};
  for (const auto& segment : plan.offsets.segments) shifts.push_back(-segment.shift);
  std::optional<AppendedRows> appended;
  if (plan.keep_from && plan.seen_before) appended = AppendedRows{*plan.seen_before, *plan.keep_from, plan.offsets};
  return rebuild_rows(db, pending, entry.id, entry.path, shifts, appended ? &*appended : nullptr);
}

// Once a batch of restore records is durable in the store, the journal counts it, before any file
// of the batch changes. A stop between the two leaves the store one batch ahead, which reads as
// sound; a store put back from an earlier moment, with its folder or without, counts fewer than
// the journal and is refused before the roll back relies on records it lacks.
Status count_restore_batches(const fs::path& codex_home, Pending& on_disk, const OffsetStore& saved) {
  const auto batches = saved.committed_batches();
  if (!batches) return {};
  on_disk.restore_batches = static_cast<std::uint64_t>(*batches);
  return durable_journal(codex_home / kJournalName, on_disk);
}

// The entries 0..count-1 ordered so that those of one thread follow each other, each thread where
// its first entry stands.
std::vector<std::size_t> grouped_by_thread(std::size_t count, const std::function<std::string(std::size_t)>& thread_at) {
  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t k = 0; k < count; ++k) {
    auto [at, added] = group_of.try_emplace(thread_at(k), groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(k);
  }
  std::vector<std::size_t> order;
  order.reserve(count);
  for (const auto& group : groups) order.insert(order.end(), group.begin(), group.end());
  return order;
}

// Codex forks a conversation without its writer lock and counts the fork's offset from the
// index: a fork it made while a batch's files were back and its rows not yet counts in the
// migrated form of its base, or where its base's rows ended before the restore moved them.
// Once every batch has committed, each such fork gets a patch whose original moves its offset
// back, journaled before it is written, so a stop here is finished by the next roll back as any
// other patch is.
Status follow_restored_bases(const fs::path& codex_home, const fs::path& resolved_home, const Database& db,
                             Pending& on_disk, WriterLocks& locks, OffsetStore* saved) {
  // Listed again: Codex may have started a day's folder meanwhile.
  RolloutFolders folders(resolved_home);
  const std::size_t first = on_disk.headers.size();
  // Where the rows of a restore that put lost lines back in front of Codex's later ones went, from
  // the store's restore record of the base.
  const RowMovesOf moved_rows = [saved](std::string_view key, RowMoves& out) -> Status {
    if (!saved) return {};
    auto record = saved->record(key);
    if (!record) return fail(record.error());
    if (*record) out = row_moves((*record)->before, (*record)->after);
    return {};
  };
  Pending late = on_disk;
  auto added = follow_bases(folders, db, late, locks, shifts_of_rewrites(on_disk), true, BaseChange::kDone,
                            &moved_rows);
  if (!added) return fail(added.error());
  if (!*added) return {};
  if (auto r = durable_journal(codex_home / kJournalName, late); !r) return r;
  on_disk = std::move(late);
  for (std::size_t k = first; k < on_disk.headers.size(); ++k) {
    const HeaderPatch& patch = on_disk.headers[k];
    if (auto r = locks.hold_in_batch(thread_of(on_disk, patch.id)); !r) return r;
    auto file = recovery_header_file(resolved_home, on_disk, patch);
    if (!file) return fail(file.error());
    if (auto r = write_header(*file, patch.original); !r) return r;
    test_hooks::reached("restore_header");
  }
  return {};
}

}  // namespace

Status roll_back_pending(const fs::path& codex_home, const Pending& journal, ThreadHistoryTimings timings,
                        WriterLocks& locks, bool index_untouched) {
  // The index's write lock is taken batch by batch, below; reading it waits for no writer.
  std::optional<PreparedIndex> prepared;
  {
    auto opened = prepare_index(codex_home, timings, false);
    if (!opened) return fail(opened.error());
    if (*opened) prepared = std::move(**opened);
    else if (!index_untouched) return fail(std::string(kNoIndex));
  }
  std::error_code ec;
  const fs::path resolved_home = fs::canonical(codex_home, ec);
  if (ec) return fail(os_error_text(ec));
  Pending pending = journal;
  // The rollout folders, listed once when a lookup first needs them.
  RolloutFolders folders(resolved_home);
  // Whether the store holds what the journal needs; once a refusal for it is noted, the rows it
  // cannot restore are rebuilt from the files' lines.
  bool store_whole = true;
  if (prepared) {
    // A store that misses what the journal needs refuses before anything changes. A backup folder
    // out of its place is refused by the checks below, without reading it.
    if (pending.format >= kJournalFormat && pending.temporary_backups &&
        backup_folder_in_place(codex_home, *pending.temporary_backups)) {
      auto early = OffsetStore::open(pending, timings);
      Status complete = early ? early->check_complete(pending) : Status(fail(early.error()));
      if (!complete) {
        if (complete.error() != kOffsetsChanged) return complete;
        if (!pending.rebuild_offsets) return refuse_and_note_rebuild(codex_home);
        store_whole = false;
      }
    }
    auto adopted = adopt_started_threads(codex_home, folders, prepared->db, pending, locks);
    if (!adopted) return fail(adopted.error());
    if (*adopted) index_untouched = false;
  }
  if (pending.headers.empty() && pending.files.empty() && !journal_present(codex_home / kJournalName)) return {};
  // The journal as it lies on disk; the checks below point `pending`'s paths where Codex keeps
  // each thread now.
  Pending on_disk = pending;
  PreparedIndex* index = index_untouched ? nullptr : &*prepared;
  // The migration's offset snapshots and the restore records, read one thread at a time.
  std::optional<OffsetStore> saved;
  if (index && store_whole) {
    auto opened = OffsetStore::open(pending, timings);
    if (!opened) return fail(opened.error());
    saved = std::move(*opened);
    auto snapshots = saved->has_snapshots(pending);
    if (!snapshots) return fail(snapshots.error());
    if (*snapshots && !index->history_attached) return fail(std::string(kNoHistory));
  }

  const std::size_t headers = pending.headers.size(), count = headers + pending.files.size();
  const auto id_of = [&](std::size_t k) -> const std::string& {
    return k < headers ? pending.headers[k].id : pending.files[k - headers].id;
  };
  // The writer lock and the row of entry k are its thread's.
  const auto thread_at = [&](std::size_t k) { return std::string(thread_of(pending, id_of(k))); };
  std::vector<Located> where(count);
  const Database* history = index && index->history_attached ? &index->db : nullptr;
  ThreadShifts shifts(pending, history, saved ? &*saved : nullptr);
  std::vector<RewritePlan> plans(pending.files.size());
  std::vector<bool> rebuilt(pending.files.size(), false);  // rows placed on the restored file's lines
  std::vector<PatchedFileCopy> copies(headers);  // what each patched file is now
  // Finds entry k's thread where Codex keeps it now and checks it (its lock is held).
  const auto check = [&](std::size_t k) -> Status {
    fs::path& path = k < headers ? pending.headers[k].path : pending.files[k - headers].path;
    if (index) {
      auto located = locate_thread(index->db, thread_at(k), id_of(k), path,
                                   k < headers ? &pending.headers[k].identity : nullptr, &folders);
      if (!located) return fail(located.error());
      where[k] = std::move(*located);
      if (where[k].presence == Located::kGone) return {};
      if (!(k < headers && kept_provider(pending, id_of(k))))
        if (auto r = require_known_provider(where[k].provider, pending); !r) return r;
      if (where[k].presence == Located::kRowOnly) return {};
      path = where[k].path;
    } else {
      where[k] = {Located::kFile, pending.from, path};
    }
    if (k < headers) {
      auto file = recovery_header_file(resolved_home, pending, pending.headers[k], &copies[k]);
      if (!file) return fail(file.error());
      if (copies[k].shorter && !pending.keep_shorter_files)
        return refuse_and_note(codex_home, &Pending::keep_shorter_files, kReplaced);
      return {};
    }
    const FileRewrite& entry = pending.files[k - headers];
    if (auto r = check_rewrite_entry(codex_home, resolved_home, pending, entry); !r) return r;
    auto plan = plan_rewrite(where[k].provider, resolved_home, pending, entry, history, saved ? &*saved : nullptr,
                             &shifts);
    if (!plan) return fail(plan.error());
    plans[k - headers] = std::move(*plan);
    if (!index) return {};
    const bool moved = index->history_attached && entry.delta != 0;
    if (!saved && !moved) return {};
    Status usable = saved ? store_readable(*saved, pending, entry.id) : Status(fail(std::string(kOffsetsChanged)));
    if (usable && moved) usable = require_restore_record(*saved, *index, pending, entry, plans[k - headers]);
    if (usable || usable.error() != kOffsetsChanged) return usable;
    if (!pending.rebuild_offsets) return refuse_and_note_rebuild(codex_home);
    rebuilt[k - headers] = true;
    return {};
  };
  // A thread's entries (every file of its history) follow each other, so one batch holds all of
  // them: the thread's row and the rows of each of its files are restored in one commit, as the
  // migration committed them, and the row's provider tells every file's state.
  const std::vector<std::size_t> order = grouped_by_thread(count, thread_at);
  // Every entry is checked before anything is written, so a refusal leaves every header, file
  // and row as it was. Each is checked under its thread's writer lock; a journal larger than one
  // batch of locks has each entry checked once more when its batch is restored.
  for (std::size_t k : order) {
    if (auto r = locks.hold_in_batch(thread_at(k)); !r) return r;
    if (auto r = check(k); !r) return r;
  }

  // Restored batch by batch: a batch's rows are restored first, in one index transaction that
  // stays open until its files are back, so a row that cannot be restored one to one refuses
  // before the batch writes anything; its writer locks are let go only once that transaction
  // has committed, so Codex never loads a thread whose file and row disagree.
  for (std::size_t first = 0, end = 0; first < count; first = end) {
    if (!locks.holds(thread_at(order[first])) && locks.full()) locks.release();
    if (index)
      if (auto r = begin_write(index->db); !r) return r;
    // Threads whose lock this batch took again (let go since their check): their entries are
    // checked again. Threads whose row goes back to `from` once all their entries are seen: every
    // entry of a thread is checked against the row as the last commit left it.
    std::unordered_set<std::string> relocked, rows_back;
    for (end = first; end < count && (locks.holds(thread_at(order[end])) || !locks.full()); ++end) {
      const std::size_t k = order[end];
      const std::string thread = thread_at(k);
      if (!locks.holds(thread)) relocked.insert(thread);
      if (auto r = locks.hold(thread); !r) return r;
      if (relocked.contains(thread) || k < headers)  // let go since it was checked, or cheap to check again
        if (auto r = check(k); !r) return r;
      if (!index || where[k].presence == Located::kGone) continue;
      // A row Codex set from a header a stop tore goes back with the others.
      if ((where[k].provider == pending.to || torn_provider(where[k].provider, pending)) &&
          !(k < headers && kept_provider(pending, id_of(k))))
        rows_back.insert(thread);
      if (k < headers || where[k].presence == Located::kRowOnly) continue;
      const FileRewrite& entry = pending.files[k - headers];
      const RewritePlan& plan = plans[k - headers];
      if (rebuilt[k - headers]) continue;  // its rows are placed once its file is back
      // Every thread whose file is rewritten now has its offsets from before and after the remap
      // written down before the file changes, whichever provider its row names.
      const bool recorded = index->history_attached && entry.delta != 0 && plan.keep_from;
      RestoreRecord restore_record;
      if (recorded) {
        auto now = snapshot_offsets(index->db, entry.id);
        if (!now) return fail(now.error());
        restore_record.before = std::move(*now);
      }
      // Without the store every thread whose rows it held is rebuilt; the others need none of it.
      // The migration's snapshot counts only for a thread no earlier roll back restored.
      Result<std::optional<OffsetSnapshot>> snapshot = std::optional<OffsetSnapshot>{};
      Result<std::optional<RestoreRecord>> record = std::optional<RestoreRecord>{};
      if (saved) record = saved->record(entry.id);
      if (!record) return fail(record.error());
      if (saved && !*record) snapshot = saved->snapshot(pending, entry.id);
      if (!snapshot) return fail(snapshot.error());
      if (auto r = restore_rewrite_rows(*index, pending, entry, plan, *snapshot ? &**snapshot : nullptr,
                                        *record ? &**record : nullptr, recorded ? &restore_record.before : nullptr);
          !r)
        return r;
      *record = std::nullopt;
      *snapshot = std::nullopt;
      if (recorded) {
        auto after = snapshot_offsets(index->db, entry.id);
        if (!after) return fail(after.error());
        restore_record.after = std::move(*after);
        // Kept in the store's open transaction until the batch's records are written.
        if (pending.temporary_backups && saved)
          if (auto r = saved->add_record(restore_record); !r) return r;
      }
    }
    for (const std::string& thread : rows_back)
      if (auto r = provider_restore(index->db, pending.from, thread); !r) return r;
    if (saved) {
      if (auto r = saved->durable_commit(); !r) return r;
      if (auto r = count_restore_batches(codex_home, on_disk, *saved); !r) return r;
    }
    for (std::size_t i = first; i < end; ++i) {
      const std::size_t k = order[i];
      if (where[k].presence != Located::kFile) continue;
      if (k < headers) {
        PatchedFileCopy copy;
        auto file = recovery_header_file(resolved_home, pending, pending.headers[k], &copy);
        if (!file) return fail(file.error());
        if (copy.shorter && !pending.keep_shorter_files) return fail(std::string(kReplaced));
        if (auto r = write_header(*file, pending.headers[k].original); !r) return r;
        test_hooks::reached("restore_header");
        // A copy may be older than the rows Codex recorded since: they are placed on its lines,
        // and when the turns of one are missing from it the thread's rows go back to Codex, which
        // derives them again from the file as it is.
        if (copy.other_file && index && index->history_attached)
          if (auto r = rebuild_rows(index->db, pending, pending.headers[k].id, pending.headers[k].path, {}); !r) return r;
        continue;
      }
      if (auto r = restore_file(resolved_home, pending.files[k - headers], plans[k - headers]); !r) return r;
      if (rebuilt[k - headers] && index->history_attached)
        if (auto r = rebuild_rows(index->db, pending, pending.files[k - headers], plans[k - headers]); !r) return r;
    }
    if (index) {
      test_hooks::reached("restore_commit");
      if (auto r = commit(index->db); !r) return r;
      test_hooks::reached("restore_committed");
    }
  }
  if (prepared)
    if (auto r = follow_restored_bases(codex_home, resolved_home, prepared->db, on_disk, locks,
                                         saved ? &*saved : nullptr);
        !r) return r;
  return clear_pending(codex_home, pending);
}

Result<RolloutFile> recovery_header_file(const fs::path& resolved_home, const Pending& pending,
                                         const HeaderPatch& patch, PatchedFileCopy* copy) {
  auto valid = validate_path(resolved_home, patch.path);
  if (!valid) return fail(valid.error());
  auto file = locked_file(*valid);
  if (!file) return fail(file.error());
  auto length = file_length(*file);
  if (!length) return fail(length.error());
  const bool cut = *length < patch.file_len;
  if (cut && !copy) return fail(std::string(kReplaced));

  const auto kept = kept_provider(pending, patch.id);
  auto replaced = replace_header(patch.original, kept ? *kept : std::string_view(pending.from),
                                 kept ? *kept : std::string_view(pending.to), base_shift(pending, patch.id));
  if (!replaced) return fail(replaced.error());
  if (replaced->delta != 0 || replaced->buffer != patch.updated) return fail(std::string(kBadPatch));

  auto header = read_header(*file);
  if (!header) return fail(header.error());
  // A restore from a backup, a copy to another machine or a sync tool's write and rename gives
  // the same conversation a new file: it is that conversation when its header is one whole
  // version the journal expects. A header torn between them can only be the patched file itself,
  // which never becomes shorter.
  const bool whole = *header == patch.original || *header == patch.updated;
  const bool other_file = valid->identity != patch.identity;
  if ((other_file || cut) && !whole) return fail(std::string(kReplaced));
  if (copy) *copy = {other_file, cut};
  if (header->size() != patch.original.size()) return fail(std::string(kHeaderChanged));
  for (std::size_t i = 0; i < header->size(); ++i)
    if ((*header)[i] != patch.original[i] && (*header)[i] != patch.updated[i]) return fail(std::string(kHeaderChanged));
  return file;
}

Status roll_back_started(const fs::path& codex_home, std::string_view from, std::string_view to,
                         ThreadHistoryTimings timings) {
  if (from == to) return {};
  if (journal_present(codex_home / kJournalName)) return finish(codex_home, false, timings);
  auto batch = lock_batch_size();
  if (!batch) return fail(batch.error());
  WriterLocks locks(codex_home, *batch);
  // Only the index is read until a started thread turns up.
  return roll_back_pending(codex_home,
                           Pending{std::string(from), std::string(to), {}, {}, {}, std::nullopt, kJournalFormat},
                           timings, locks, true);
}

Status finish(const fs::path& codex_home, bool commit, ThreadHistoryTimings timings) {
  const fs::path journal = codex_home / kJournalName;
  if (!journal_present(journal)) {
    remove_unnamed_backups(codex_home, std::nullopt);
    return {};
  }
  auto pending = read_journal(journal);
  if (!pending) return fail(pending.error());
  remove_unnamed_backups(codex_home, pending->temporary_backups);
  if (commit) return clear_pending(codex_home, *pending);
  auto batch = lock_batch_size();
  if (!batch) return fail(batch.error());
  WriterLocks locks(codex_home, *batch);
  return roll_back_pending(codex_home, *pending, timings, locks);
}

}  // namespace oxtaven::thread_provider
