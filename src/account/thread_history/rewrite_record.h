#pragma once
// What a roll back writes down before it rewrites a rollout file that holds lines appended since
// the migration: those lines exist in no backup, and a rewrite cut short moves them half-way, so
// they are kept beside the journal's backup until the roll back is done. With them go the
// file's length and last bytes before the rewrite (to tell where lines appended after a stop
// begin) and where each offset of the thread's rows goes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "account/thread_history/thread_history_db.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

// Where a byte offset of a rollout file moves when the file is rewritten: an offset at or above
// a segment's `from` (the last such segment) moves by its `shift`; 0 and below stay.
struct OffsetMap {
  struct Segment {
    std::uint64_t from = 0;
    std::int64_t shift = 0;
    friend bool operator==(const Segment&, const Segment&) = default;
  };
  std::vector<Segment> segments;  // ascending `from`

  std::int64_t operator()(std::int64_t offset) const;
  std::optional<std::int64_t> operator()(std::optional<std::int64_t> offset) const;
  // Adds a segment above every existing one.
  OffsetMap then(std::uint64_t from, std::int64_t shift) const;
  friend bool operator==(const OffsetMap&, const OffsetMap&) = default;
};

// Every offset of `snapshot` moved by `map`.
OffsetSnapshot mapped(OffsetSnapshot snapshot, const OffsetMap& map);

struct RewriteRecord {
  std::uint64_t old_len = 0;  // the file's length before the rewrite
  std::string old_tail;       // its bytes from the target's length on, when it shrank
  OffsetMap offsets;          // where the rows' offsets, counted before the rewrite, go
  std::string kept;           // the bytes put behind the restored form
};

// The record kept beside a rewrite entry's backup.
std::filesystem::path rewrite_record_path(const std::filesystem::path& backup);

// None when there is no record. Errors: the system's or the reader's text.
Result<std::optional<RewriteRecord>> read_rewrite_record(const std::filesystem::path& backup);
// Written privately and atomically, then flushed with its folder, before the rewrite begins.
Status write_rewrite_record(const std::filesystem::path& backup, const RewriteRecord& record);

}  // namespace oxtaven::thread_provider
