#pragma once
// Telling the states of a rewritten rollout file apart: the form it had before the migration
// (restored) and the migrated one (other), each followed by what a writer appended since, and
// whatever an in-place rewrite between them leaves when a kill or a power loss stops it.
//
// A rewrite writes the whole new content from the start and then cuts the file to its length. A
// kill stops it between two pages, or between the write and the cut. A power loss keeps any
// subset of the pages written, with or without the new length; a region the file grew into reads
// back as zeros where its page did not land. Codex may append after any such stop; its own
// appends can be torn too (a line larger than a page cut short, the next line glued onto it).
//
// Every byte in front of what was appended after the stop is one of the versions it had, so each
// is checked against all of them: the restored and the other form, the target of the last
// recorded rewrite, and the places its kept bytes had in the file before (rewrite_record.h).
//
// Codex's own appends can read back as zeros too: a power loss after the file's new length
// reached the disk and before its page did. Such a run is Codex's and is kept as it lies. Where
// it meets the zeros of a region our rewrite grew into, or where a line Codex appended after the
// stop holds the bytes of one the stop lost, the bytes cannot tell the two apart, whatever the
// run's place and length: the rows can. Codex appends where the file ends, so no turn it recorded
// since the rewrite began starts in front of where the stop left the end; without such a turn a
// run of zeros is kept whole, so every row Codex wrote still points into its own bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "account/thread_history/rewrite_record.h"
#include "account/thread_history/rollout_bytes.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

struct RewriteForms {
  Bytes restored;              // the header and body the roll back puts back
  std::optional<Bytes> other;  // the other form, when the backup's header rewrites
  Bytes kept;                  // what the last recorded rewrite put behind `restored`
  struct Placed {
    std::uint64_t at = 0;  // where in the file
    Bytes bytes;
  };
  std::vector<Placed> placed;            // earlier places of kept bytes, from the record
  std::optional<std::uint64_t> old_len;  // the file's length before the recorded rewrite
  std::vector<RewriteRecord::Zeros> zeros;  // where that file could read as zeros of ours
  // Where the first turn Codex recorded from `low` to `high` (both included) begins, when the
  // index holds one: Codex starts an append where the file ends, so a turn there tells where the
  // stop left the file's end. Consulted only where the file's bytes cannot tell.
  std::function<Result<std::optional<std::uint64_t>>(std::uint64_t low, std::uint64_t high)> first_turn_at;
  // The same, the last such turn, counted in the restored form; given only while the rows count
  // there (the migration's rewrite of the file never committed). The power loss that stops that
  // rewrite can also lose what Codex appended just before it (its pages still in memory, its rows
  // and the backup's copy of it safe): zeros where the backup holds bytes, or a file cut short of
  // its backup, from inside a turn Codex recorded on, are Codex's own lost page, and the backup
  // gives its bytes back.
  std::function<Result<std::optional<std::uint64_t>>(std::uint64_t low, std::uint64_t high)> last_turn_at;
  // Whether Codex recorded a turn at `at` since the rewrite began (the migration examined the
  // file, or the stopped restore was planned): it appended there after the stop.
  std::function<Result<bool>(std::uint64_t at)> appended_at;
  // The lowest start of such a turn, if any: the stop left the file's end there or in front of it.
  std::optional<std::uint64_t> first_appended;
  // Whether a turn Codex recorded spans exactly [start, end): a line it wrote whole, or the turn it
  // glued onto a torn line.
  std::function<Result<bool>(std::uint64_t start, std::uint64_t end)> turn_spans;

  // What the last rewrite wrote: the restored form, then the kept bytes.
  Bytes target() const;
};

struct FileState {
  std::uint64_t end = 0;  // where what a writer appended after the last rewrite begins
  bool finished = false;  // the bytes in front of `end` are the target: nothing needs writing
  // From here up to `end` the file may read as zeros that a power loss left in the region the
  // cut rewrite grew into: a later rewrite stopped over them must accept them again.
  std::uint64_t zeros_from = 0;
};

// The state of the open file of `size` bytes, or none when it is no state a rewrite between the
// forms and Codex's appends can leave. Behind `end` lie Codex's appends: empty, or a line start
// ('{') or a zero, where every line feed but a last one is followed by either, so a torn line (a
// fragment, then the next line glued onto it) and a lost page are kept as they are while the last
// bytes of a longer form, which no line starts, are not taken for an append. Of the possible ends
// the last one is taken: bytes a cut rewrite left behind its target are never taken for Codex's.
Result<std::optional<FileState>> recognise(int fd, std::uint64_t size, const RewriteForms& forms);

}  // namespace oxtaven::thread_provider
