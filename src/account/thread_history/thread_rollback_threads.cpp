#include "account/thread_history/thread_rollback_threads.h"

#include <sys/stat.h>

#include <algorithm>
#include <type_traits>

#include <unordered_set>

#include "account/private_dirs.h"
#include "account/thread_history/thread_migration_steps.h"
#include "base/encoding.h"
#include "base/files.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordPrefix = "restore-offsets-";
constexpr std::string_view kOffsetsChanged = "会话分页索引已变化，已保留恢复记录";

bool present(const fs::path& path, FileIdentity* identity = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (identity) *identity = {static_cast<std::uint64_t>(static_cast<std::int64_t>(st.st_dev)),
                             static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

fs::path record_path(const fs::path& folder, std::size_t n) {
  return folder / (std::string(kRecordPrefix) + std::to_string(n) + ".json");
}

// The journal's backup folder, made now when the journal has none yet.
Result<fs::path> backup_folder(const fs::path& codex_home, Pending& pending) {
  if (pending.temporary_backups) return *pending.temporary_backups;
  const fs::path folder =
      codex_home / kBackupsFolder / (std::string(kBackupFolderPrefix) + "recovery-" + uuid_v4());
  if (auto r = create_private_directories(codex_home, fs::path(kBackupsFolder) / folder.filename()); !r)
    return fail(r.error());
  pending.temporary_backups = folder;
  return folder;
}

}  // namespace

Result<Located> locate_thread(const Database& db, std::string_view id, const fs::path& recorded,
                              const FileIdentity* identity) {
  auto state = thread_state(db, id);
  if (!state) return fail(state.error());
  if (!*state) return Located{};
  Located out{Located::kRowOnly, std::move((*state)->provider), {}};
  const fs::path current = (*state)->rollout_path;
  FileIdentity found;
  const bool at_current = present(current, &found);
  if (at_current && (!identity || found == *identity)) {
    out.presence = Located::kFile;
    out.path = current;
  } else if (present(recorded, &found) && (!identity || found == *identity || !at_current)) {
    out.presence = Located::kFile;
    out.path = recorded;
  } else if (at_current) {
    out.presence = Located::kFile;  // not the patched file: the checks that follow refuse it
    out.path = current;
  }
  return out;
}

Result<bool> adopt_started_threads(const fs::path& codex_home, const fs::path& resolved_home, const Database& db,
                                   Pending& pending, WriterLocks& locks) {
  auto rows = threads_of_provider(db, pending.to);
  if (!rows) return fail(rows.error());
  std::unordered_set<std::string_view> listed;
  for (const auto& patch : pending.headers) listed.insert(patch.id);
  for (const auto& entry : pending.files) listed.insert(entry.id);
  std::vector<const ThreadRow*> started;
  for (const auto& row : *rows)
    if (!listed.contains(row.id) && present(row.rollout_path)) started.push_back(&row);
  if (started.empty()) return false;

  bool wrote_backup = false;
  for (const ThreadRow* row : started) {
    if (auto r = locks.hold_in_batch(row->id); !r) return fail(r.error());
    auto valid = validate_path(resolved_home, row->rollout_path);
    if (!valid) return fail(valid.error());
    auto file = locked_file(*valid);
    if (!file) return fail(file.error());
    auto header = read_header(*file);
    if (!header) return fail(header.error());
    if (auto r = require_thread_id(*header, row->id); !r) return fail(r.error());
    auto replaced = replace_header(*header, pending.to, pending.from);
    if (!replaced) return fail(replaced.error());
    if (replaced->delta == 0) {
      auto length = file_length(*file);
      if (!length) return fail(length.error());
      pending.headers.push_back(
          {row->id, valid->path, valid->identity, *length, std::move(replaced->buffer), std::move(*header)});
      continue;
    }
    auto folder = backup_folder(codex_home, pending);
    if (!folder) return fail(folder.error());
    fs::path backup = *folder / ("started-" + std::to_string(pending.files.size()) + ".jsonl");
    if (auto r = copy_to_backup(*file, backup); !r) return fail(r.error());
    wrote_backup = true;
    pending.files.push_back({row->id, valid->path, std::move(backup), -replaced->delta});
  }
  if (wrote_backup) {
    if (auto r = fs_ops::flush_path(*pending.temporary_backups); !r) return fail(r.error());
    if (auto r = fs_ops::flush_path(codex_home / kBackupsFolder); !r) return fail(r.error());
  }
  if (auto r = durable_journal(codex_home / kJournalName, pending); !r) return fail(r.error());
  return true;
}

// A record holds each thread's offsets before the restore, then after it, in that order.
Result<RestoreRecords> read_restore_records(const Pending& pending) {
  RestoreRecords out;
  if (!pending.temporary_backups) return out;
  for (std::size_t n = 0;; ++n) {
    const fs::path path = record_path(*pending.temporary_backups, n);
    if (!present(path)) return out;
    auto record = read_journal(path);
    if (!record) return fail(record.error());
    auto& snapshots = record->offsets;
    if (snapshots.size() % 2 != 0) return fail(std::string(kOffsetsChanged));
    for (std::size_t i = 0; i < snapshots.size(); i += 2) {
      if (snapshots[i].id != snapshots[i + 1].id) return fail(std::string(kOffsetsChanged));
      std::string id = snapshots[i].id;
      out.insert_or_assign(std::move(id), RestoreRecord{std::move(snapshots[i]), std::move(snapshots[i + 1])});
    }
  }
}

Status write_restore_record(const Pending& pending, const std::vector<RestoreRecord>& records) {
  if (records.empty() || !pending.temporary_backups) return {};
  std::size_t n = 0;
  while (present(record_path(*pending.temporary_backups, n))) ++n;
  Pending record{pending.from, pending.to, {}, {}, {}, std::nullopt};
  for (const auto& [before, after] : records) {
    record.offsets.push_back(before);
    record.offsets.push_back(after);
  }
  return durable_journal(record_path(*pending.temporary_backups, n), record);
}

Status remap_offsets(const Database& db, std::string_view thread_id, const OffsetMap& map,
                     const OffsetSnapshot* reference, const OffsetSnapshot* targets) {
  auto current = snapshot_offsets(db, thread_id);
  if (!current) return fail(current.error());
  const auto require_one = [](const Result<int>& changed) -> Status {
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(std::string(kOffsetsChanged));
    return {};
  };
  // The row's new value: its target when it is listed and one is given, moved by `map` when it is
  // listed or others move too, else as it is.
  const auto moved = [&]<class Row>(const Row& row, const std::vector<Row> OffsetSnapshot::*rows) -> Row {
    const bool listed = !reference || std::find((reference->*rows).begin(), (reference->*rows).end(), row) !=
                                          (reference->*rows).end();
    if (listed && targets) {
      const auto& list = targets->*rows;
      auto found = std::find_if(list.begin(), list.end(), [&](const Row& t) { return t.rowid == row.rowid; });
      if (found != list.end()) return *found;
    }
    if (!listed && !targets) return row;
    if constexpr (std::is_same_v<Row, TurnOffsets>) return {row.rowid, map(row.start), map(row.end)};
    else return {row.rowid, map(row.next)};
  };
  for (const auto& turn : current->turns)
    if (auto to = moved(turn, &OffsetSnapshot::turns); to != turn)
      if (auto r = require_one(turn_restore(db, to, thread_id)); !r) return r;
  for (const auto& projection : current->projections)
    if (auto to = moved(projection, &OffsetSnapshot::projections); to != projection)
      if (auto r = require_one(projection_restore(db, to, thread_id)); !r) return r;
  return {};
}

}  // namespace oxtaven::thread_provider
