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

class OffsetStore {
 public:
  // A new, empty store in `folder` (mode 0600); an existing one is an error.
  static Result<OffsetStore> create(const std::filesystem::path& folder);
  // The store of `pending`'s backup folder with the legacy records beside it, for a roll back.
  // A folder without a store reads as an empty one, which the first restore record creates.
  // Errors: the system's or the library's text; "会话分页索引已变化，已保留恢复记录" for a store or
  // a legacy record that is not one this program wrote.
  static Result<OffsetStore> open(const Pending& pending);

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
  // Commits the open transaction, then flushes the store and its folder: what was added
  // survives a power loss from here on. Nothing to do without changes.
  Status durable_commit();

  // Whether the journal holds any snapshot of a thread that its `files` still list.
  Result<bool> has_snapshots(const Pending& pending);
  // The snapshot of `id`, kept for an entry of `pending.files` that still lists that thread.
  Result<std::optional<OffsetSnapshot>> snapshot(const Pending& pending, std::string_view id);
  // The latest restore record of `id`.
  Result<std::optional<RestoreRecord>> record(std::string_view id);

 private:
  OffsetStore() = default;
  Status ensure_open(bool create_missing);
  Status begin();

  std::filesystem::path folder_;
  std::optional<Database> db_;
  bool in_transaction_ = false;
  // Legacy records, only for a journal that has some.
  std::unordered_map<std::string, RestoreRecord> legacy_records_;
};

}  // namespace oxtaven::thread_provider
