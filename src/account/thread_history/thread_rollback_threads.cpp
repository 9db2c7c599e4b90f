#include "account/thread_history/thread_rollback_threads.h"

#include <sys/stat.h>

#include <algorithm>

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

Result<RestoreRecords> read_restore_records(const Pending& pending) {
  RestoreRecords out;
  if (!pending.temporary_backups) return out;
  for (std::size_t n = 0;; ++n) {
    const fs::path path = record_path(*pending.temporary_backups, n);
    if (!present(path)) return out;
    auto record = read_journal(path);
    if (!record) return fail(record.error());
    for (auto& snapshot : record->offsets) out.insert_or_assign(snapshot.id, std::move(snapshot));
  }
}

Status write_restore_record(const Pending& pending, const std::vector<OffsetSnapshot>& snapshots) {
  if (snapshots.empty() || !pending.temporary_backups) return {};
  std::size_t n = 0;
  while (present(record_path(*pending.temporary_backups, n))) ++n;
  Pending record{pending.from, pending.to, {}, snapshots, {}, std::nullopt};
  return durable_journal(record_path(*pending.temporary_backups, n), record);
}

Status remap_offsets(const Database& db, std::string_view thread_id, const OffsetMap& map,
                     const OffsetSnapshot* reference, const OffsetMap* reference_map) {
  auto current = snapshot_offsets(db, thread_id);
  if (!current) return fail(current.error());
  const OffsetSnapshot moved = mapped(*current, map);
  const OffsetSnapshot moved_listed = reference_map ? mapped(*current, *reference_map) : moved;
  const auto require_one = [](const Result<int>& changed) -> Status {
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(std::string(kOffsetsChanged));
    return {};
  };
  const auto listed = [&](const auto& row, const auto OffsetSnapshot::*rows) {
    return !reference || std::find((reference->*rows).begin(), (reference->*rows).end(), row) != (reference->*rows).end();
  };
  // The row's new value, or none when it stays.
  const auto target = [&](const auto& row, const auto& moved_row, const auto& listed_row, const auto OffsetSnapshot::*rows) {
    if (listed(row, rows)) return listed_row;
    return reference_map ? moved_row : row;
  };
  for (std::size_t i = 0; i < current->turns.size(); ++i) {
    const auto to = target(current->turns[i], moved.turns[i], moved_listed.turns[i], &OffsetSnapshot::turns);
    if (to != current->turns[i])
      if (auto r = require_one(turn_restore(db, to, thread_id)); !r) return r;
  }
  for (std::size_t i = 0; i < current->projections.size(); ++i) {
    const auto to = target(current->projections[i], moved.projections[i], moved_listed.projections[i],
                           &OffsetSnapshot::projections);
    if (to != current->projections[i])
      if (auto r = require_one(projection_restore(db, to, thread_id)); !r) return r;
  }
  return {};
}

}  // namespace oxtaven::thread_provider
