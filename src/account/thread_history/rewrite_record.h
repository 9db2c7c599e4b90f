#pragma once
// What a roll back writes down before it rewrites a rollout file that holds lines appended since
// the migration: those lines exist in no backup, and a rewrite cut short moves them half-way, so
// they are kept beside the journal's backup until the roll back is done. With them go the
// file's length before the rewrite, where the kept bytes lay in it, and where each offset of the
// thread's rows goes. The kept bytes are never read whole: they are copied and compared from the
// record in pieces.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "account/thread_history/rollout_bytes.h"
#include "account/thread_history/thread_history_db.h"
#include "base/process.h"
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
  OffsetMap offsets;          // where the rows' offsets, counted before the rewrite, go
  // Where kept bytes lay in the file before this rewrite and before earlier ones: the kept
  // bytes from `from` on, `size` of them, at `at`. With the backup they give every version every
  // byte of the file can have had, so a rewrite stopped anywhere can be checked and finished.
  struct Placed {
    std::uint64_t at = 0, from = 0, size = 0;
    friend bool operator==(const Placed&, const Placed&) = default;
  };
  std::vector<Placed> placed;
  // Where the file before this rewrite could read as zeros that no writer put there: the region
  // an earlier rewrite grew into when a power loss kept its length and not its pages. Bytes there
  // are zeros or one of the versions, whatever a stopped rewrite left of them.
  struct Zeros {
    std::uint64_t from = 0, to = 0;
    friend bool operator==(const Zeros&, const Zeros&) = default;
  };
  std::vector<Zeros> zeros;
  // Whether the record lists its zeros: a record written before they were listed accepted zeros
  // from the shorter form's length up to its old length, which its reader must keep accepting.
  bool zeros_listed = true;
  // The highest turn row id the history held when the rewrite was planned, with the thread's
  // writer lock held: a row of the thread above it Codex recorded since. Records from before it
  // was kept have none.
  std::optional<std::int64_t> turns_seen;
};

// A record read back: what it says, and its kept bytes, which stay in the open file.
struct OpenRecord {
  RewriteRecord record;
  process::OwnedFd file;
  std::uint64_t kept_at = 0;
  std::uint64_t kept_size = 0;
  Bytes kept() const { return Bytes{in_file(file.get(), kept_at, kept_size)}; }
};

// The record kept beside a rewrite entry's backup.
std::filesystem::path rewrite_record_path(const std::filesystem::path& backup);

// None when there is no record. Errors: the system's text, or
// "会话追加内容记录无效，已保留恢复记录".
Result<std::optional<OpenRecord>> open_rewrite_record(const std::filesystem::path& backup);
// Written privately and atomically with `kept` behind its first line, then flushed with its
// folder, before the rewrite begins.
Status write_rewrite_record(const std::filesystem::path& backup, const RewriteRecord& record, const Bytes& kept);

}  // namespace oxtaven::thread_provider
