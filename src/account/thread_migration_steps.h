#pragma once
// Small file steps shared by the migration and its roll back.
#include <filesystem>
#include <string>
#include <string_view>

#include "account/thread_history_db.h"
#include "account/thread_journal.h"
#include "account/thread_writer_lock.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

// Opens an existing file read-write, flushes it to disk and closes it.
Status flush_file(const std::filesystem::path& path);

// `content` (a whole rollout file) with its first line rewritten for `to`; the rest of the
// buffer is reused in place rather than copied.
Result<std::string> with_replaced_header(std::string content, std::string_view from, std::string_view to);

// Restores every thread of `pending` and removes the journal (the roll back of `finish`). Every
// entry is first checked under its thread's writer lock, in batches of `locks` (locks it already
// holds are kept until its batch is full), so a refusal changes nothing. The threads are then
// restored batch by batch: a batch's rows in one index transaction, its files, the commit, and
// only then are its locks let go. A rewritten file gets its backup back followed by whatever a
// writer appended since, the migrated header included or not. With `index_untouched` (a
// migration that failed in this process before any batch committed) the index is neither opened
// nor changed: every row still names `from`.
Status roll_back_pending(const std::filesystem::path& codex_home, const Pending& pending,
                         ThreadHistoryTimings timings, WriterLocks& locks, bool index_untouched = false);

// A rewritten file's backup content and the rollout file itself, validated and locked.
struct RewriteFiles {
  std::string backup;
  ValidatedPath path;
  RolloutFile file;
};
// Errors: the system's text of the backup read, or those of validate_path and locked_file.
Result<RewriteFiles> open_rewrite(const std::filesystem::path& resolved_home, const FileRewrite& entry);

// Whether the thread journal exists (can be examined).
bool journal_present(const std::filesystem::path& journal);

}  // namespace oxtaven::thread_provider
