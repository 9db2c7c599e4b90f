#include "account/thread_history/thread_rollback_threads.h"

#include <sys/stat.h>

#include <algorithm>
#include <span>
#include <unordered_set>

#include <fcntl.h>

#include "account/private_dirs.h"
#include "account/thread_history/base_followers.h"
#include "account/thread_history/rollout_chain.h"
#include "account/thread_history/rows_by_rowid.h"
#include "account/thread_history/thread_rollback_plan.h"
#include "base/process.h"
#include "account/thread_history/thread_migration_steps.h"
#include "base/encoding.h"
#include "base/files.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOffsetsChanged = "会话分页索引已变化，已保留恢复记录";

bool present(const fs::path& path, FileIdentity* identity = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (identity) *identity = {static_cast<std::uint64_t>(static_cast<std::int64_t>(st.st_dev)),
                             static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

// The journal's backup folder, made now when the journal has none yet. One out of its place is
// never written to.
Result<fs::path> backup_folder(const fs::path& codex_home, Pending& pending) {
  if (pending.temporary_backups) {
    if (!backup_folder_in_place(codex_home, *pending.temporary_backups)) return fail(std::string(kBackupOutside));
    return *pending.temporary_backups;
  }
  const fs::path folder =
      codex_home / kBackupsFolder / (std::string(kBackupFolderPrefix) + "recovery-" + uuid_v4());
  if (auto r = create_private_directories(codex_home, fs::path(kBackupsFolder) / folder.filename()); !r)
    return fail(r.error());
  pending.temporary_backups = folder;
  return folder;
}

// The earlier files the history of thread `id`, whose row names `current`, chains to; none when
// the current file's header does not read (a rewrite of ours stopped inside it, for one).
std::vector<HistoryFile> chained_files(RolloutFolders& folders, std::string_view id, const fs::path& current) {
  auto valid = validate_path(folders.home(), current);
  if (!valid) return {};
  process::OwnedFd fd(::open(valid->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return {};
  auto header = read_first_line(fd.get());
  if (!header) return {};
  auto earlier = earlier_history_files(folders, id, *valid, *header);
  return earlier ? std::move(*earlier) : std::vector<HistoryFile>{};
}

}  // namespace

Result<Located> locate_thread(const Database& db, std::string_view id, std::string_view key, const fs::path& recorded,
                              const FileIdentity* identity, RolloutFolders* folders) {
  auto state = thread_state(db, id);
  if (!state) return fail(state.error());
  if (!*state) return Located{};
  Located out{Located::kRowOnly, std::move((*state)->provider), {}};
  const fs::path current = (*state)->rollout_path;
  FileIdentity found;
  const bool at_current = present(current, &found) && rows_key(id, current) == key;
  FileIdentity earlier;
  const bool at_recorded = present(recorded, &earlier);
  const auto take = [&](const fs::path& path) {
    out.presence = Located::kFile;
    out.path = path;
    return out;
  };
  const auto is_patched = [&](const FileIdentity& seen) { return !identity || seen == *identity; };
  if (at_current && is_patched(found)) return take(current);
  if (at_recorded && is_patched(earlier)) return take(recorded);
  if (folders) {
    // Codex moved it: the history still chains to it under its key, or it lies elsewhere in the
    // rollout folders under its own name.
    for (const HistoryFile& file : chained_files(*folders, id, (*state)->rollout_path))
      if (file.key == key && is_patched(file.path.identity)) return take(file.path.path);
    if (!at_current && !at_recorded) {
      auto moved = find_history_file(*folders, recorded, id, key);
      if (!moved) return fail(moved.error());
      if (*moved) return take(**moved);
    }
  }
  // Not the patched file: the checks that follow refuse it, or take it for a copy.
  if (at_current) return take(current);
  if (at_recorded) return take(recorded);
  return out;
}

namespace {

// Adds one file a thread's row names `to` in (or an earlier file of its history) to `pending`.
// A file that continues a base the roll back changes in length (`shifts`: by how much the base is
// longer in its `to` form, the migration's rewrites and the files adopted before this one) counts
// its base offset in that form, which the roll back moves back with the base.
Status adopt_file(const fs::path& codex_home, RolloutFolders& folders, const Database& db, const std::string& thread,
                  const std::string& key, bool earlier, const ValidatedPath& valid, Pending& pending,
                  BaseShifts& shifts) {
  auto file = locked_file(valid);
  if (!file) return fail(file.error());
  auto header = read_header(*file);
  if (!header) return fail(header.error());
  if (auto r = require_thread_id(*header, thread); !r) return fail(r.error());
  auto base = history_base_key(*header);
  if (!base) return fail(base.error());
  std::int64_t shift = 0;
  if (*base)
    if (auto found = shifts.find(**base); found != shifts.end())
      shift = -offset_move(folders, pending, *header, **base, -found->second, &db);
  auto replaced = replace_header(*header, pending.to, pending.from, -shift);
  if (!replaced) return fail(replaced.error());
  if (shift != 0) pending.base_shifts.push_back({key, shift});
  if (key != thread || earlier) pending.histories.push_back({key, thread, earlier});
  if (replaced->delta == 0) {
    auto length = file_length(*file);
    if (!length) return fail(length.error());
    pending.headers.push_back({key, valid.path, valid.identity, *length, std::move(replaced->buffer), std::move(*header)});
    return {};
  }
  auto folder = backup_folder(codex_home, pending);
  if (!folder) return fail(folder.error());
  fs::path backup = *folder / ("started-" + std::to_string(pending.files.size()) + ".jsonl");
  if (auto r = copy_to_backup(*file, backup); !r) return fail(r.error());
  pending.files.push_back({key, valid.path, std::move(backup), -replaced->delta});
  shifts[key] = -replaced->delta;
  return {};
}

// The first line of a file found for adoption, read without its lock; none when it does not read.
std::optional<std::string> peek_header(const ValidatedPath& valid) {
  process::OwnedFd fd(::open(valid.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  auto line = read_first_line(fd.get());
  if (!line) return std::nullopt;
  return std::move(*line);
}

// One file to adopt: of thread `thread`, its rows under `key`, continuing `base` (when it names one).
struct Adoptee {
  std::string thread;
  HistoryFile file;
  bool earlier = false;
  std::optional<std::string> base;
};

}  // namespace

namespace {

// Adoption copies files into the journal's backup folder, so a backup the journal lists that is
// not there (a folder put back from an earlier moment) refuses first, while its thread still has
// a file to restore: a refused roll back leaves its backups as they were.
Status require_listed_backups(const fs::path& codex_home, RolloutFolders& folders, const Database& db,
                              const Pending& pending, WriterLocks& locks) {
  for (const FileRewrite& entry : pending.files) {
    if (check_rewrite_entry(codex_home, folders.home(), pending, entry)) continue;
    const std::string thread(thread_of(pending, entry.id));
    if (auto r = locks.hold_in_batch(thread); !r) return r;
    auto located = locate_thread(db, thread, entry.id, entry.path, nullptr, &folders);
    if (!located) return fail(located.error());
    if (located->presence != Located::kFile) continue;
    FileRewrite there = entry;
    there.path = located->path;
    if (auto r = check_rewrite_entry(codex_home, folders.home(), pending, there); !r) return r;
  }
  return {};
}

}  // namespace

Result<bool> adopt_started_threads(const fs::path& codex_home, RolloutFolders& folders, const Database& db,
                                   Pending& pending, WriterLocks& locks) {
  const fs::path& resolved_home = folders.home();
  if (auto r = require_listed_backups(codex_home, folders, db, pending, locks); !r) return fail(r.error());
  auto rows = threads_of_provider(db, pending.to);
  if (!rows) return fail(rows.error());
  // Copies: adopting a file adds to the lists these ids lie in.
  std::unordered_set<std::string> listed;
  for (const auto& patch : pending.headers) listed.insert(patch.id);
  for (const auto& entry : pending.files) listed.insert(entry.id);
  // A row whose file the journal lists, by the id its rows go under, needs nothing.
  std::vector<const ThreadRow*> started;
  for (const auto& row : *rows)
    if (!listed.contains(rows_key(row.id, row.rollout_path)) && present(row.rollout_path)) started.push_back(&row);

  const std::size_t listed_files = pending.files.size();
  const std::size_t listed_entries = pending.files.size() + pending.headers.size();
  std::unordered_set<std::string> adopted_keys;
  std::vector<Adoptee> adoptees;
  for (const ThreadRow* row : started) {
    // A refusal about one of its files names the conversation and the file.
    const auto named = [&](const fs::path& file, const std::string& error) {
      return error.find(row->id) != std::string::npos ? error : naming(error, row->id, file);
    };
    if (auto r = locks.hold_in_batch(row->id); !r) return fail(r.error());
    auto valid = validate_path(resolved_home, row->rollout_path);
    if (!valid) return fail(named(row->rollout_path, valid.error()));
    std::string header;
    {
      auto file = locked_file(*valid);
      if (!file) return fail(named(valid->path, file.error()));
      auto read = read_header(*file);
      if (!read) return fail(named(valid->path, read.error()));
      header = std::move(*read);
    }
    auto earlier = earlier_history_files(folders, row->id, *valid, header);
    if (!earlier) return fail(named(valid->path, earlier.error()));
    // The files Codex wrote under `to`, newest first, up to the first one the journal lists.
    std::vector<HistoryFile> files{{rows_key(row->id, valid->path), *valid}};
    for (auto& file : *earlier) {
      if (listed.contains(file.key) || adopted_keys.contains(file.key)) break;
      files.push_back(std::move(file));
    }
    // And every other file named for the thread that names `to`: a conversation reverted to
    // before its first turn continues in a file that chains to none.
    auto named_files = folders.named_for(row->id);
    if (!named_files) return fail(named(valid->path, named_files.error()));
    for (auto& other : *named_files) {
      const bool known = listed.contains(other.key) || adopted_keys.contains(other.key) ||
                         std::any_of(files.begin(), files.end(), [&](const HistoryFile& f) { return f.key == other.key; });
      if (known) continue;
      auto other_valid = validate_path(resolved_home, other.path);
      if (!other_valid) return fail(named(other.path, other_valid.error()));
      files.push_back({other.key, std::move(*other_valid)});
    }
    // Only files in the `to` form go back: one that names `from` already (a row another program
    // or a copy put back left naming `to`) or another provider is none of the switch's.
    for (std::size_t i = files.size(); i-- > 0;) {
      auto file_header = i == 0 ? std::optional<std::string>(header) : peek_header(files[i].path);
      if (!file_header || !require_thread_id(*file_header, row->id)) continue;
      auto provider = header_provider(*file_header);
      if (!provider || !*provider || **provider != pending.to) continue;
      auto base = history_base_key(*file_header);
      adopted_keys.insert(files[i].key);
      adoptees.push_back({row->id, std::move(files[i]), i > 0, base && *base ? std::optional(**base) : std::nullopt});
    }
  }
  // Each file is adopted after the file it continues, when that one is adopted too (a fork of a
  // conversation started meanwhile): its base offset moves by what the roll back grows its base.
  BaseShifts shifts = shifts_of_rewrites(pending);
  std::vector<bool> done(adoptees.size(), false);
  std::unordered_set<std::string> waiting(adopted_keys);
  for (std::size_t left = adoptees.size(); left > 0;) {
    const std::size_t before = left;
    for (std::size_t i = 0; i < adoptees.size(); ++i) {
      Adoptee& a = adoptees[i];
      if (done[i] || (a.base && *a.base != a.file.key && waiting.contains(*a.base))) continue;
      if (auto r = locks.hold_in_batch(a.thread); !r) return fail(r.error());
      if (auto r = adopt_file(codex_home, folders, db, a.thread, a.file.key, a.earlier, a.file.path, pending, shifts);
          !r)
        return fail(r.error().find(a.thread) != std::string::npos ? r.error()
                                                                   : naming(r.error(), a.thread, a.file.path.path));
      done[i] = true;
      waiting.erase(a.file.key);
      --left;
    }
    // Bases that loop (no file Codex writes does that): the first file still waiting goes first.
    if (left == before)
      for (std::size_t i = 0; i < adoptees.size(); ++i)
        if (!done[i] && waiting.erase(adoptees[i].file.key) > 0) break;
  }
  // Every other file that continues a file the roll back changes in length moves its offset back.
  auto followed = follow_bases(folders, db, pending, locks, shifts, true);
  if (!followed) return fail(followed.error());
  if (pending.files.size() + pending.headers.size() == listed_entries) return false;
  if (pending.files.size() > listed_files) {
    if (pending.format >= kJournalFormat)
      if (auto r = OffsetStore::ensure_created(*pending.temporary_backups); !r) return fail(r.error());
    if (auto r = flush_backups(pending, listed_files); !r) return fail(r.error());
    if (auto r = fs_ops::flush_path(*pending.temporary_backups); !r) return fail(r.error());
    if (auto r = fs_ops::flush_path(codex_home / kBackupsFolder); !r) return fail(r.error());
  }
  if (auto r = durable_journal(codex_home / kJournalName, pending); !r) return fail(r.error());
  return true;
}

namespace {

TurnOffsets moved_by(const TurnOffsets& row, const OffsetMap& map) { return {row.rowid, map(row.start), map(row.end)}; }
ProjectionOffset moved_by(const ProjectionOffset& row, const OffsetMap& map) { return {row.rowid, map(row.next)}; }

// Whether a row still holds a `reference` value that its target changes: then the restore that
// set the targets never committed (its rows commit together).
template <class Row>
bool holds_unrestored(const std::vector<Row>& current, const std::vector<Row>* reference,
                      const std::vector<Row>* targets) {
  if (!reference || !targets) return false;
  const ByRowid<Row> listed_rows(reference), target_rows(targets);
  for (const auto& row : current) {
    auto same = listed_rows.find(row.rowid);
    if (std::none_of(same.begin(), same.end(), [&](const Row* r) { return *r == row; })) continue;
    auto target = target_rows.find(row.rowid);
    if (!target.empty() && !(*target.front() == row)) return true;
  }
  return false;
}

template <class Row, class Move, class Write>
Status remap_rows(const std::vector<Row>& current, const std::vector<Row>* reference, const std::vector<Row>* targets,
                  Move move, bool committed, Write write) {
  const ByRowid<Row> listed_rows(reference), target_rows(targets);
  for (const auto& row : current) {
    // The row's new value: its target when it is listed and one is given, moved by `map` when it
    // is listed or others move too, else as it is.
    bool listed = true;
    if (reference) {
      auto same = listed_rows.find(row.rowid);
      listed = std::any_of(same.begin(), same.end(), [&](const Row* r) { return *r == row; });
    }
    // A row that already holds its target (the restore that set it committed) stays; before that
    // commit, a row of Codex's that lands on a target's value is Codex's all the same.
    const auto target = targets ? target_rows.find(row.rowid) : std::span<const Row* const>{};
    const bool at_target = committed && std::any_of(target.begin(), target.end(), [&](const Row* r) { return *r == row; });
    Row to = row;
    if (listed && !target.empty())
      to = *target.front();
    else if (at_target)
      continue;
    else if (listed || targets)
      to = move(row);
    if (to == row) continue;
    auto changed = write(to);
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(std::string(kOffsetsChanged));
  }
  return {};
}

}  // namespace

Status remap_offsets(const Database& db, std::string_view thread_id, const OffsetMap& map,
                     const OffsetSnapshot* reference, const OffsetSnapshot* targets, const OffsetSnapshot* now,
                     std::optional<ReadToEnd> read_to_end) {
  std::optional<OffsetSnapshot> read;
  if (!now) {
    auto rows = snapshot_offsets(db, thread_id);
    if (!rows) return fail(rows.error());
    read = std::move(*rows);
  }
  const OffsetSnapshot* current = now ? now : &*read;
  auto restore = OffsetRestore::prepare(db);
  if (!restore) return fail(restore.error());
  // Told by the turns alone: Codex never moves a turn it recorded, while it moves the projection.
  const bool committed =
      !holds_unrestored(current->turns, reference ? &reference->turns : nullptr, targets ? &targets->turns : nullptr);
  if (auto r = remap_rows(
          current->turns, reference ? &reference->turns : nullptr, targets ? &targets->turns : nullptr,
          [&](const TurnOffsets& row) { return moved_by(row, map); }, committed,
          [&](const TurnOffsets& to) { return restore->turn(to, thread_id); });
      !r)
    return r;
  return remap_rows(
      current->projections, reference ? &reference->projections : nullptr,
      targets ? &targets->projections : nullptr,
      [&](const ProjectionOffset& row) {
        if (read_to_end && row.next == read_to_end->now) return ProjectionOffset{row.rowid, read_to_end->restored};
        return moved_by(row, map);
      },
      committed, [&](const ProjectionOffset& to) { return restore->projection(to, thread_id); });
}

namespace {

// Whether an offset of the file begins a line: its start, or behind a line feed or a zero of a
// lost page; with `kept`, not behind a zero inside that region short of its end.
Result<bool> starts_line(int file, std::optional<std::int64_t> offset, const KeptRegion* kept = nullptr) {
  if (!offset || *offset <= 0) return true;
  const auto at = static_cast<std::uint64_t>(*offset);
  char before = 1;
  auto n = read_at(file, &before, 1, at - 1);
  if (!n) return fail(n.error());
  if (*n != 1) return false;
  if (before == '\n') return true;
  if (before != '\0') return false;
  return !kept || at - 1 < kept->from || at >= kept->to;
}

template <class Row, class Write, class Offsets>
Status realign_rows(const std::vector<Row>& current, const std::vector<Row>* seen, int file, const OffsetMap& map,
                    const KeptRegion& kept, Offsets first_offset, Write write) {
  const ByRowid<Row> seen_rows(seen);
  for (const auto& row : current) {
    auto same = seen_rows.find(row.rowid);
    if (std::any_of(same.begin(), same.end(), [&](const Row* r) { return *r == row; })) continue;
    auto in_place = starts_line(file, first_offset(row), &kept);
    if (!in_place) return fail(in_place.error());
    if (*in_place) continue;
    const Row to = moved_by(row, map);
    auto moved = starts_line(file, first_offset(to));
    if (!moved) return fail(moved.error());
    if (!*moved) return fail(std::string(kOffsetsChanged));
    auto changed = write(to);
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(std::string(kOffsetsChanged));
  }
  return {};
}

}  // namespace

Status realign_unrecorded_rows(const Database& db, std::string_view thread_id, int file, const OffsetMap& map,
                               const OffsetSnapshot* snapshot, KeptRegion kept) {
  auto current = snapshot_offsets(db, thread_id);
  if (!current) return fail(current.error());
  auto restore = OffsetRestore::prepare(db);
  if (!restore) return fail(restore.error());
  if (auto r = realign_rows(current->turns, snapshot ? &snapshot->turns : nullptr, file, map, kept,
                            [](const TurnOffsets& t) { return t.start; },
                            [&](const TurnOffsets& to) { return restore->turn(to, thread_id); });
      !r)
    return r;
  return realign_rows(current->projections, snapshot ? &snapshot->projections : nullptr, file, map, kept,
                      [](const ProjectionOffset& p) { return p.next; },
                      [&](const ProjectionOffset& to) { return restore->projection(to, thread_id); });
}

}  // namespace oxtaven::thread_provider
