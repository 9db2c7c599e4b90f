#include "account/thread_history/thread_migration.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "account/thread_history/base_followers.h"
#include "account/thread_history/base_growth.h"
#include "account/thread_history/offset_store.h"
#include "account/thread_history/rollout_chain.h"
#include "account/thread_history/thread_examination.h"
#include "account/thread_history/thread_json.h"
#include "account/thread_history/thread_migration_steps.h"
#include "account/thread_history/thread_test_hooks.h"
#include "account/thread_history/thread_writer_lock.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPendingJournal = "上次账号切换尚未恢复完成，请先重试恢复";
constexpr std::string_view kInUse = "会话仍在被其他程序使用，请退出后重试切换";
constexpr std::string_view kIndexChanged = "会话索引已变化，账号未切换";

Status require_one_row(const Result<int>& changed) {
  if (!changed) return fail(changed.error());
  if (*changed != 1) return fail(std::string(kIndexChanged));
  return {};
}

// How far the apply got: entries from these counts on were never touched. Entries before the
// `committed` counts have their rows committed in the index.
struct Progress {
  std::size_t files = 0;
  std::size_t headers = 0;
  std::size_t committed_files = 0;
  std::size_t committed_headers = 0;
  // Files written since the last commit, held open until they are flushed together before it.
  std::vector<RolloutFile> written;
  // The length each rewritten file has now, by its entry.
  std::vector<std::int64_t> lengths;
  bool any_committed() const { return committed_files > 0 || committed_headers > 0; }
};

// The rollout file the examination kept open and locked for the entry `key`, while it is still
// the file `path` names (and, with `identity`, the file the examination saw); else the file at
// `path` opened and locked anew. A file that the examination saw as `identity` needs no second
// walk of its path: only the very file it validated passes the caller's identity check.
Result<RolloutFile> reopen(const fs::path& resolved_home, const fs::path& path, std::string_view key,
                           WriterLocks& locks, const FileIdentity* identity = nullptr) {
  if (auto kept = locks.take(key)) {
    auto held = file_identity(*kept);
    if (held && (!identity || *held == *identity) && names_file(path, *held)) return std::move(*kept);
  }
  if (identity) return locked_file(ValidatedPath{path, *identity});
  auto valid = validate_path(resolved_home, path);
  if (!valid) return fail(valid.error());
  return locked_file(*valid);
}

// Grows the file in place through its locked handle, so it keeps its identity and mode. The
// migrated form is the new header followed by the backup's body, copied piece by piece.
Status apply_rewrite(const fs::path& resolved_home, const Pending& pending, const FileRewrite& entry,
                     Progress& progress, WriterLocks& locks) {
  auto backup = open_backup(entry.backup);
  if (!backup) return fail(backup.error());
  auto file = reopen(resolved_home, entry.path, entry.id, locks);
  if (!file) return fail(file.error());
  auto length = file_length(*file);
  if (!length) return fail(length.error());
  if (*length != backup->size) return fail(std::string(kInUse));
  auto same = starts_with(file->fd(), backup->whole());
  if (!same) return fail(same.error());
  if (!*same) return fail(std::string(kInUse));
  auto header = replace_header(backup->header, pending.from, pending.to, base_shift(pending, entry.id));
  if (!header) return fail(header.error());
  ++progress.files;
  const Bytes content = Bytes{in_memory(header->buffer)}.then(backup->body());
  progress.lengths.push_back(static_cast<std::int64_t>(content.size()));
  if (auto r = write_content(*file, content, Flush::kByCaller); !r) return r;
  progress.written.push_back(std::move(*file));
  test_hooks::reached("rewrite");
  return {};
}

Status apply_patch(const fs::path& resolved_home, const HeaderPatch& patch, Progress& progress, WriterLocks& locks) {
  auto file = reopen(resolved_home, patch.path, patch.id, locks, &patch.identity);
  if (!file) return fail(file.error());
  auto length = file_length(*file);
  if (!length) return fail(length.error());
  if (*length != patch.file_len) return fail(std::string(kInUse));
  auto header = read_header(*file);
  if (!header) return fail(header.error());
  if (*header != patch.original) return fail(std::string(kInUse));
  ++progress.headers;
  if (auto r = write_header(*file, patch.updated, Flush::kByCaller); !r) return r;
  progress.written.push_back(std::move(*file));
  test_hooks::reached("header");
  return {};
}

// The index changes of the entries applied since the last batch, in one short write transaction:
// their files are already in their new state and their writer locks keep Codex away from these
// threads, so Codex's other writers wait only for the row updates.
Status update_index(PreparedIndex& index, const Pending& pending, Progress& progress) {
  // The batch's files reach the disk before its rows say they changed; flushed together once all
  // are written, the file system writes them out together.
  if (auto r = flush_each(progress.written.size(),
                          [&](std::size_t i) { return fs_ops::flush_fd(progress.written[i].fd()); });
      !r)
    return r;
  progress.written.clear();
  if (auto r = begin_write(index.db); !r) return r;
  for (std::size_t i = progress.committed_files; i < progress.files; ++i) {
    const FileRewrite& entry = pending.files[i];
    if (!earlier_history(pending, entry.id)) {
      if (auto r = require_one_row(guarded_provider_update(index.db, pending.to, thread_of(pending, entry.id),
                                                           pending.from));
          !r)
        return r;
      test_hooks::reached("row");
    }
    if (index.history_attached) {
      if (auto r = shift_offsets(index.db, entry.id, entry.delta, progress.lengths[i]); !r) return r;
      test_hooks::reached("shift");
    }
  }
  for (std::size_t i = progress.committed_headers; i < progress.headers; ++i) {
    const HeaderPatch& patch = pending.headers[i];
    if (earlier_history(pending, patch.id) || kept_provider(pending, patch.id)) continue;
    if (auto r = require_one_row(guarded_provider_update(index.db, pending.to, thread_of(pending, patch.id),
                                                         pending.from));
        !r)
      return r;
    test_hooks::reached("row");
  }
  test_hooks::reached("commit");
  if (auto r = commit(index.db); !r) return r;
  test_hooks::reached("committed");
  progress.committed_files = progress.files;
  progress.committed_headers = progress.headers;
  return {};
}

// Applies the files in batches of writer locks: a batch's locks are held from its first file
// write until its rows are committed, so Codex never loads a thread whose file and row disagree.
// A thread's entries (every file of its history, rewritten or patched) go into one batch, so the
// rows of each file commit together with the thread's row: a stop between batches leaves every
// thread either migrated or not, and its row's provider tells which for each of its files.
// Locks the examination still holds are kept: a history that fits in one batch stays locked from
// its examination to its commit. Entries the apply reached before (`progress`) are not applied
// again.
Status apply(PreparedIndex& index, const fs::path& resolved_home, const Pending& pending,
             const std::vector<ThreadRow>& threads, WriterLocks& locks, Progress& progress) {
  const auto next = [&](std::string_view id) -> Status {
    if (locks.full() && !locks.holds(id)) {
      if (auto r = update_index(index, pending, progress); !r) return r;
      locks.release();
    }
    return locks.hold(id);
  };
  // The examination appended both lists thread by thread in the order of `threads`: merged by
  // that order, a thread's rewrites and patches follow each other, and each list is still
  // applied from its start (touched_part relies on it).
  std::unordered_map<std::string_view, std::size_t> place;
  for (std::size_t i = 0; i < threads.size(); ++i) place.emplace(threads[i].id, i);
  const auto place_of = [&](std::string_view id) {
    auto found = place.find(thread_of(pending, id));
    return found == place.end() ? threads.size() : found->second;
  };
  for (std::size_t f = progress.files, h = progress.headers; f < pending.files.size() || h < pending.headers.size();) {
    const bool rewrite = h == pending.headers.size() ||
                         (f < pending.files.size() && place_of(pending.files[f].id) <= place_of(pending.headers[h].id));
    if (rewrite) {
      const FileRewrite& entry = pending.files[f++];
      if (auto r = next(thread_of(pending, entry.id)); !r) return r;
      if (auto r = apply_rewrite(resolved_home, pending, entry, progress, locks); !r) return r;
    } else {
      const HeaderPatch& patch = pending.headers[h++];
      if (auto r = next(thread_of(pending, patch.id)); !r) return r;
      if (auto r = apply_patch(resolved_home, patch, progress, locks); !r) return r;
    }
  }
  if (auto r = update_index(index, pending, progress); !r) return r;
  locks.release();
  return {};
}

// The journal without the entries the apply never reached, so that the roll back neither checks
// nor touches files that are as they were (another program may have written to them since).
Pending touched_part(const Pending& pending, const Progress& progress) {
  Pending out = pending;
  out.files.resize(progress.files);
  if (out.offsets.size() > progress.files) out.offsets.resize(progress.files);
  out.headers.resize(progress.headers);
  return out;
}

// Codex forks a conversation without its writer lock and counts the fork's offset from the
// index: a fork it made between a base's rewrite and the commit of its rows counts in the base's
// old form. Once every batch has committed, each such fork gets a patch of its own, journaled
// before it is applied like the others, so a stop from here on is undone with the rest.
Status follow_applied_bases(PreparedIndex& index, const fs::path& codex_home, const fs::path& resolved_home,
                            Pending& pending, const std::vector<ThreadRow>& threads, WriterLocks& locks,
                            Progress& progress) {
  // Listed again: Codex may have started a day's folder meanwhile.
  RolloutFolders folders(resolved_home);
  Pending late = pending;
  auto added = follow_bases(folders, index.db, late, locks, shifts_of_rewrites(pending), false, BaseChange::kDone);
  if (!added) return fail(added.error());
  if (!*added) return {};
  if (auto r = durable_journal(codex_home / kJournalName, late); !r) return r;
  pending = std::move(late);
  return apply(index, resolved_home, pending, threads, locks, progress);
}

}  // namespace

Status migrate(const fs::path& codex_home, std::string_view from, std::string_view to, std::string_view backup_suffix,
               ThreadHistoryTimings timings) {
  if (from == to) return {};
  // The index's write lock is taken only for the row updates of each batch (see update_index).
  auto prepared = prepare_index(codex_home, timings, false);
  if (!prepared) return fail(prepared.error());
  if (!*prepared) return {};
  PreparedIndex& index = **prepared;

  const fs::path journal = codex_home / kJournalName;
  if (journal_present(journal)) return fail(std::string(kPendingJournal));
  auto threads = threads_of_provider(index.db, from);
  if (!threads) return fail(threads.error());
  if (threads->empty()) return {};
  std::error_code ec;
  const fs::path resolved_home = fs::canonical(codex_home, ec);
  if (ec) return fail(os_error_text(ec));

  auto batch = lock_batch_size();
  if (!batch) return fail(batch.error());

  const fs::path backup_folder =
      codex_home / kBackupsFolder / (std::string(kBackupFolderPrefix) + std::string(backup_suffix) + "-" + uuid_v4());
  PreparedBackups guard(codex_home, backup_folder, journal);
  Pending pending{std::string(from), std::string(to), {}, {}, {}, std::nullopt, kJournalFormat};
  if (index.history_attached) {
    auto seen = last_turn_rowid(index.db);
    if (!seen) return fail(seen.error());
    pending.turns_seen = *seen;
  }
  WriterLocks locks(codex_home, *batch);
  // The rollout folders are listed once for the whole examination.
  RolloutFolders folders(resolved_home);
  BaseGrowth growth(folders, pending.from, pending.to);
  Examination ex{index, codex_home, resolved_home, folders, growth, backup_folder, pending, locks};
  for (const auto& row : *threads)
    if (auto r = examine(ex, row); !r) return r;
  // Every other file that continues a file this migration grows moves its offset with it.
  if (auto followed = follow_bases(folders, index.db, pending, locks, shifts_of_rewrites(pending), false);
      !followed)
    return fail(followed.error());
  if (auto r = growth.check(pending); !r) return r;
  if (pending.files.empty() && pending.headers.empty()) return {};

  // The snapshots are on disk before the journal that names their folder.
  if (ex.offsets) {
    if (auto r = ex.offsets->note_snapshots(index.history_attached ? pending.files.size() : 0); !r) return r;
    if (auto r = ex.offsets->durable_commit(); !r) return r;
    ex.offsets.reset();
  }
  if (pending.temporary_backups) {
    if (auto r = flush_backups(pending); !r) return r;
    if (auto r = fs_ops::flush_path(backup_folder); !r) return r;
    if (auto r = fs_ops::flush_path(codex_home / kBackupsFolder); !r) return r;
  }
  if (auto r = durable_journal(journal, pending); !r) return r;
  test_hooks::reached("journal");

  Progress progress;
  auto applied = apply(index, resolved_home, pending, *threads, locks, progress);
  if (applied) applied = follow_applied_bases(index, codex_home, resolved_home, pending, *threads, locks, progress);
  if (applied) return {};
  // Their locks are let go, so the roll back can take each file again.
  progress.written.clear();
  rollback(index.db);
  prepared->reset();
  const Pending touched = touched_part(pending, progress);
  if (touched != pending)
    if (auto r = durable_journal(journal, touched); !r) return r;
  // While no batch has committed, only files need restoring and the roll back does not wait for
  // the index's write lock, which Codex may be holding right now. The locks of the failed batch
  // stay held into the roll back.
  if (auto undone = roll_back_pending(codex_home, touched, timings, locks, !progress.any_committed()); !undone)
    return undone;
  return applied;
}

}  // namespace oxtaven::thread_provider
