#pragma once
// The saved offsets of a pending migration: the snapshot of each rewritten thread's offsets,
// taken when the migration examined it, and the restore records its roll backs write. A history
// of many long conversations holds millions of offset rows, so they never sit in memory together:
// they are kept in a small SQLite database of this program's own, `offsets.sqlite` in the
// journal's backup folder, and read back one thread at a time.
//
// A journal written before the offsets moved there holds its snapshots inline (`offsets`) and its
// restore records as `restore-offsets-N.json` files beside the backups; those are read as well,
// and anything in the database is newer than them.
//
// A journal of this version's format (kJournalFormat) that lists rewritten files always has its
// store written first, with how many of its entries have a snapshot there: a store that is gone,
// empty, or lacks one of those, is damage, never a state of this program's, and is refused.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "account/thread_history/thread_history_db.h"
#include "account/thread_history/thread_journal.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

inline constexpr std::string_view kOffsetStoreName = "offsets.sqlite";

// Offsets that a thread had right before a roll back restored its file, and what it set them to.
struct RestoreRecord {
  OffsetSnapshot before;
  OffsetSnapshot after;
};

// The store's connection waits for a lock like the index's does (`busy_timeout`). Errors of the
// store: "会话分页索引记录正被其他程序占用，已保留恢复记录，请稍后重试" for a lock held past that
// wait, "会话分页索引记录无法写入，已保留恢复记录，请确认 Codex 文件夹可写入后重试" for a store
// that cannot be written, otherwise the system's or the library's text, and "会话分页索引已变化，已保留恢复记录" for a store or a legacy
// record that is not one this program wrote.
class OffsetStore {
 public:
  // A new, empty store in `folder` (mode 0600), its tables made in the open transaction; an
  // existing one is an error.
  static Result<OffsetStore> create(const std::filesystem::path& folder, ThreadHistoryTimings timings = {});
  // Makes a store with no snapshots in `folder` unless one is there: a journal of this version's
  // format that comes to list rewritten files (threads the roll back adopts) has its store too.
  static Status ensure_created(const std::filesystem::path& folder);
  // The store of `pending`'s backup folder with the legacy records beside it, for a roll back.
  // A folder without a store reads as an empty one, which the first restore record creates.
  static Result<OffsetStore> open(const Pending& pending, ThreadHistoryTimings timings = {});
  // For a journal of this version's format that lists rewritten files: refuses a store that is
  // gone, empty, lacks a snapshot it noted, or is a copy from before a later batch of restore
  // records (it counts fewer than the journal), with "会话分页索引已变化，已保留恢复记录".
  Status check_complete(const Pending& pending);

  OffsetStore(OffsetStore&&) noexcept = default;
  OffsetStore& operator=(OffsetStore&&) noexcept = default;
  OffsetStore(const OffsetStore&) = delete;
  OffsetStore& operator=(const OffsetStore&) = delete;

  // Adds the snapshot of the thread of `pending.files[position]`, inside the store's open
  // transaction (begun by the first change).
  Status add_snapshot(std::size_t position, const OffsetSnapshot& snapshot);
  // Adds a restore record, replacing any earlier one of the same thread, inside the open
  // transaction.
  Status add_record(const RestoreRecord& record);
  // Notes, inside the open transaction, that the first `count` entries of the journal's `files`
  // have their snapshot here.
  Status note_snapshots(std::size_t count);
  // Commits the open transaction, then flushes the store and its folder: what was added
  // survives a power loss from here on. Nothing to do without changes.
  Status durable_commit();
  // How many batches of restore records the store holds, when the last durable_commit added one:
  // the count the journal takes over (Pending::restore_batches).
  std::optional<std::int64_t> committed_batches() const { return committed_batches_; }

  // Whether the journal holds any snapshot of a thread that its `files` still list.
  Result<bool> has_snapshots(const Pending& pending);
  // The snapshot of `id`, kept for an entry of `pending.files` that still lists that thread.
  Result<std::optional<OffsetSnapshot>> snapshot(const Pending& pending, std::string_view id);
  // The latest restore record of `id`.
  Result<std::optional<RestoreRecord>> record(std::string_view id);
  // Whether there is a restore record of `id`, without reading its rows.
  Result<bool> has_record(std::string_view id);

 private:
  OffsetStore() = default;
  Status ensure_open(bool create_missing);
  Status begin();
  // How many batches of restore records the store has committed.
  Result<std::int64_t> written_batches();
  // How many it must hold at least: the journal's count, or for a journal from before the
  // journal kept one, the note the store's previous version wrote beside it.
  Result<std::int64_t> expected_batches(const Pending& pending) const;

  std::filesystem::path folder_;
  ThreadHistoryTimings timings_;
  std::optional<Database> db_;
  bool in_transaction_ = false;
  bool records_added_ = false;  // in the open transaction
  std::optional<std::int64_t> committed_batches_;
  // Legacy records, only for a journal that has some.
  std::unordered_map<std::string, RestoreRecord> legacy_records_;
};

}  // namespace oxtaven::thread_provider
