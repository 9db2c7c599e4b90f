#include "account/thread_history/thread_examination.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "account/private_dirs.h"
#include "account/thread_history/thread_json.h"
#include "account/thread_history/thread_migration_steps.h"
#include "account/thread_history/thread_test_hooks.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInUse = "会话仍在被其他程序使用，请退出后重试切换";
constexpr std::string_view kMismatch = "会话记录与索引不一致，账号未切换";
constexpr std::string_view kBadChain = "会话历史链接无效，账号未切换";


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

}  // namespace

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

}  // namespace oxtaven::thread_provider
