#pragma once
// The way out of a roll back whose offset store no longer holds what it needs (gone, empty, or an
// older copy): a thread's rows are put back on the lines of its rollout file as restored, since
// every turn Codex records starts a line and ends one, and a row the file's lines cannot place
// is handed back to Codex, which derives the thread's rows again from the file.
#include <cstdint>
#include <string_view>
#include <vector>

#include "account/thread_history/rewrite_record.h"
#include "account/thread_history/thread_history_db.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

// Each turn row of the thread keeps its length and takes the first of its offset as it is and
// its offset moved back by each of `shifts` at which it starts a line and ends one in `file`
// (a turn glued onto a torn line only where no candidate starts a line); the projection's
// progress takes the first such candidate that stands at a line end or the file's end. Rows at 0,
// below or NULL stay. Returns true when every row found its line; otherwise the thread's rows are
// handed back (hand_back_thread_offsets) and it returns false. Without `hand_back` (the rows of an
// earlier file of a reverted conversation, which Codex never derives again) the rows that found
// their line take it, the others stay as they are, and it returns false.
// With `appended`, a row Codex recorded since the rewrite the restore finished (its row id above
// `seen`) that starts at or behind `from`, where that rewrite's stop left the file's end, counts
// in the file as it was before the restore: it first tries where `map` moves it, since Codex's
// line there can hold the same bytes as the line the stop lost, which the restore put back in
// front of it. The projection's progress does the same once such a row has.
struct AppendedRows {
  std::int64_t seen = 0;
  std::uint64_t from = 0;
  OffsetMap map;
};
Result<bool> rebuild_offsets_from_lines(const Database& db, std::string_view thread_id, int file,
                                        const std::vector<std::int64_t>& shifts,
                                        const AppendedRows* appended = nullptr, bool hand_back = true);

}  // namespace oxtaven::thread_provider
