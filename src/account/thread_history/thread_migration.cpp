#include "account/thread_history/thread_migration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "account/private_dirs.h"
#include "account/thread_history/base_growth.h"
#include "account/thread_history/offset_store.h"
#include "account/thread_history/rollout_chain.h"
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
constexpr std::string_view kMismatch = "会话记录与索引不一致，账号未切换";
constexpr std::string_view kBadChain = "会话历史链接无效，账号未切换";

struct Examination {
  const PreparedIndex& index;
  const fs::path& codex_home;
  const fs::path& resolved_home;
  RolloutFolders& folders;
  BaseGrowth& growth;
  const fs::path& backup_folder;
  Pending& pending;
  WriterLocks& locks;
  // The offset snapshots, written into the backup folder as each thread is examined.
  std::optional<OffsetStore> offsets = std::nullopt;
};

// Records what the migration does to one file of a thread's history (`key`: the id its turn rows
// go under); writes nothing but its backup. `keep` hands the open file to the thread's writer
// lock, which saves opening it again when it is applied.
Status examine_file(Examination& ex, std::string_view thread_id, const std::string& key, const ValidatedPath& valid,
                    RolloutFile file, const std::string& header, std::int64_t base_shift, bool keep) {
  auto replaced = replace_header(header, ex.pending.from, ex.pending.to, base_shift);
  if (!replaced) return fail(replaced.error());
  if (base_shift != 0) ex.pending.base_shifts.push_back({key, base_shift});

  if (replaced->delta == 0) {
    // locked_file opened the very file validate_path saw, so its identity is the validated one.
    ex.pending.headers.push_back({key, valid.path, valid.identity, file.locked_length(), header,
                                  std::move(replaced->buffer)});
    if (keep) ex.locks.keep(thread_id, key, std::move(file));
    return {};
  }

  if (!ex.pending.temporary_backups) {
    if (auto r = create_private_directories(ex.codex_home, fs::path(kBackupsFolder) / ex.backup_folder.filename()); !r)
      return r;
    ex.pending.temporary_backups = ex.backup_folder;
  }
  // The store is there for every journal that lists a rewritten file, so a roll back can tell a
  // lost store from a migration without offsets.
  if (!ex.offsets) {
    auto created = OffsetStore::create(ex.backup_folder);
    if (!created) return fail(created.error());
    ex.offsets = std::move(*created);
  }
  if (ex.index.history_attached) {
    // One file's rows at a time: the store, not the journal, holds them.
    auto snapshot = snapshot_offsets(ex.index.db, key);
    if (!snapshot) return fail(snapshot.error());
    if (auto r = ex.offsets->add_snapshot(ex.pending.files.size(), *snapshot); !r) return r;
  }
  fs::path backup = ex.backup_folder / (std::to_string(ex.pending.files.size()) + ".jsonl");
  // The copies and their folder are flushed once, after the last backup, before the journal
  // names them.
  if (auto r = copy_to_backup(file, backup); !r) return r;
  test_hooks::reached("backup");
  ex.pending.files.push_back({key, valid.path, std::move(backup), replaced->delta});
  if (keep) ex.locks.keep(thread_id, key, std::move(file));
  return {};
}

// One file named for a thread as the examination finds it.
struct Found {
  std::string key;
  ValidatedPath path;
  std::string header;
  bool chained = false;                 // the row's file or one its revisions chain to
  std::optional<RolloutFile> file = {};  // kept open and locked: the row's own file
};

// Reads the header of one file named for `thread_id` under its lock. None for a file whose header
// names another thread (not this conversation's).
Result<std::optional<Found>> read_named(const fs::path& resolved_home, std::string_view thread_id, std::string key,
                                        const fs::path& path) {
  auto valid = validate_path(resolved_home, path);
  if (!valid) return fail(valid.error());
  auto file = locked_file(*valid);
  if (!file) return fail(file.error());
  auto header = read_header(*file);
  if (!header) return fail(header.error());
  if (!require_thread_id(*header, thread_id)) return std::optional<Found>{};
  return std::optional<Found>{Found{std::move(key), std::move(*valid), std::move(*header)}};
}

// Records what the migration will do to one thread: every file of its history whose header
// names `from`. Those are the files its revisions chain to and every other file named for the
// thread: Codex starts a conversation reverted to before its first turn in a file that chains to
// none, and when it lists conversations it takes such a thread's provider from its older file
// and writes it into the row, so a file left behind would set the row back. A file whose header
// names `to` already is left as it is (Codex set the row from an older file since the last
// switch): the switch goes through and the row follows the thread's files. The thread's writer
// lock is held while it is examined, so a thread Codex has loaded refuses the migration before
// anything changes. It stays held until the batch is full; a thread whose lock was let go
// meanwhile is locked and checked again when it is applied.
Status examine(Examination& ex, const ThreadRow& row) {
  auto valid = validate_path(ex.resolved_home, row.rollout_path);
  if (!valid) {
    struct stat st {};
    if (::stat(row.rollout_path.c_str(), &st) != 0) return {};  // no rollout file: the thread stays as it is
    return fail(valid.error());
  }
  // A refusal that concerns one of the thread's files names the conversation and that file.
  const auto named = [&](const fs::path& file, const std::string& error) -> Status {
    if (error == kInUse || error.find(row.id) != std::string::npos) return fail(error);
    return fail(naming(error, row.id, file));
  };
  if (auto r = ex.locks.hold_in_batch(row.id); !r) return r;
  std::vector<Found> found;
  {
    auto file = locked_file(*valid);
    if (!file) return named(valid->path, file.error());
    auto header = read_header(*file);
    if (!header) return named(valid->path, header.error());
    if (auto r = require_thread_id(*header, row.id); !r) return named(valid->path, r.error());
    auto earlier = earlier_history_files(ex.folders, row.id, *valid, *header);
    if (!earlier) return named(valid->path, earlier.error());
    for (auto& base : *earlier) {
      auto base_file = locked_file(base.path);
      if (!base_file) return named(base.path.path, base_file.error());
      auto base_header = read_header(*base_file);
      if (!base_header) return named(base.path.path, base_header.error());
      if (auto r = require_thread_id(*base_header, row.id); !r) return named(base.path.path, r.error());
      found.push_back({base.key, std::move(base.path), std::move(*base_header), true});
    }
    found.push_back({rows_key(row.id, valid->path), *valid, std::move(*header), true, std::move(*file)});
  }
  // Every other file named for the thread, by one lookup in the home's listing (the row's own
  // file is among those found above, even when Codex began it after the listing).
  auto others = ex.folders.named_for(row.id);
  if (!others) return named(valid->path, others.error());
  for (auto& other : *others) {
    const auto same_key = std::find_if(found.begin(), found.end(), [&](const Found& f) { return f.key == other.key; });
    if (same_key != found.end()) {
      // Two files of one name: which one Codex reads is not ours to guess.
      std::error_code ec;
      if (!fs::equivalent(same_key->path.path, other.path, ec))
        return fail(two_files_of_one_name(row.id, same_key->path.path, other.path));
      continue;
    }
    if (found.size() >= kMaxHistoryFiles) return named(other.path, std::string(kBadChain));
    auto read = read_named(ex.resolved_home, row.id, other.key, other.path);
    if (!read) return named(other.path, read.error());
    if (*read) found.insert(found.begin(), std::move(**read));
  }

  // The files that move; the row goes with the last of them (the row's own file when it moves).
  std::vector<bool> moves(found.size(), false);
  for (std::size_t i = 0; i < found.size(); ++i) {
    auto provider = header_provider(found[i].header);
    if (!provider) return named(found[i].path.path, provider.error());
    if (*provider == ex.pending.to) continue;
    if (*provider != ex.pending.from) {
      if (!found[i].chained) continue;  // another provider's file: not this switch's to move
      return named(found[i].path.path, std::string(kMismatch));
    }
    moves[i] = true;
  }
  // Where a file's base grows, the file's base offset moves with it; one that stays as it is
  // must not have a base that grows (checked once every thread is examined).
  std::vector<std::int64_t> shifts(found.size(), 0);
  for (std::size_t i = 0; i < found.size(); ++i) {
    auto base = history_base_key(found[i].header);
    if (!base) return named(found[i].path.path, base.error());
    if (!*base) continue;
    if (moves[i]) {
      auto shift = ex.growth.of_base(row.id, found[i].header, found[i].path.path);
      if (!shift) return named(found[i].path.path, shift.error());
      shifts[i] = *shift;
    }
    ex.growth.note({std::move(**base), shifts[i], row.id, found[i].path.path});
  }
  const auto last = std::find(moves.rbegin(), moves.rend(), true);
  if (last == moves.rend()) return {};  // no file names `from`: the thread stays as it is
  const std::size_t carrier = found.size() - 1 - static_cast<std::size_t>(last - moves.rbegin());
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!moves[i]) continue;
    Found& f = found[i];
    const bool keep = f.file.has_value();
    std::optional<RolloutFile> file = std::move(f.file);
    if (!file) {
      // Opened and locked again: only the very file read above, with the header read above.
      auto again = locked_file(f.path);
      if (!again) return named(f.path.path, again.error());
      auto header = read_header(*again);
      if (!header) return named(f.path.path, header.error());
      if (*header != f.header) return fail(std::string(kInUse));
      file = std::move(*again);
    }
    const bool with_row = i == carrier;
    if (!with_row || f.key != row.id) ex.pending.histories.push_back({f.key, row.id, !with_row});
    if (auto r = examine_file(ex, row.id, f.key, f.path, std::move(*file), f.header, shifts[i], keep); !r)
      return named(f.path.path, r.error());
  }
  return {};
}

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
  if (auto r = write_content(*file, Bytes{in_memory(header->buffer)}.then(backup->body()), Flush::kByCaller); !r)
    return r;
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
      if (auto r = shift_offsets(index.db, entry.id, entry.delta); !r) return r;
      test_hooks::reached("shift");
    }
  }
  for (std::size_t i = progress.committed_headers; i < progress.headers; ++i) {
    const HeaderPatch& patch = pending.headers[i];
    if (earlier_history(pending, patch.id)) continue;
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
// its examination to its commit.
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
  for (std::size_t f = 0, h = 0; f < pending.files.size() || h < pending.headers.size();) {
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
