#pragma once
// Small file steps shared by the migration and its roll back.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_history_db.h"
#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_writer_lock.h"
#include "base/error.h"
#include "base/process.h"

namespace oxtaven::thread_provider {

// Opens an existing file read-write, flushes it to disk and closes it.
Status flush_file(const std::filesystem::path& path);

// A rewritten file's backup, open for reading: its first line in memory, its body left in the
// file.
struct Backup {
  process::OwnedFd file;
  std::uint64_t size = 0;
  std::string header;
  Bytes whole() const { return Bytes{in_file(file.get(), 0, size)}; }
  Bytes body() const { return Bytes{in_file(file.get(), header.size(), size - header.size())}; }
};
// Errors: the system's text, or read_header's when the backup has no header.
Result<Backup> open_backup(const std::filesystem::path& path);

// Copies the whole open rollout file, piece by piece, to a new private file at `backup` (a file
// an earlier, stopped copy left there is replaced). Neither the copy nor its folder is flushed: flush_backups does that for
// all of them at once, before the journal names them, which lets the file system write them out
// together rather than one flush at a time.
Status copy_to_backup(const RolloutFile& file, const std::filesystem::path& backup);
// Flushes the backups of `pending.files` from `first` on (see flush_each).
Status flush_backups(const Pending& pending, std::size_t first = 0);

// Runs `flush(i)` for every i below `count`, several at once: flushes that wait on the disk side by
// side let the file system write their files out and commit their metadata together, where one
// after another each waits for a commit of its own. Every flush is waited for, whatever the
// others return; the result is the first failure in the order of i.
Status flush_each(std::size_t count, const std::function<Status(std::size_t)>& flush);

// Restores every thread of `pending` and removes the journal (the roll back of `finish`). Each
// entry's thread is looked up by its id in the index as it is now and its file found where the
// row now points (a thread Codex deleted is skipped); threads Codex started under `to` meanwhile
// are added to the journal and moved to `from` with the others. Every entry is first checked
// under its thread's writer lock, in batches of `locks` (locks it already holds are kept until its
// batch is full), so a refusal changes nothing. The threads are then restored batch by batch: a
// batch's rows in one index transaction, its files in place, the commit, and only then are its
// locks let go. A rewritten file gets its restored form back followed by whatever a writer
// appended since. With `index_untouched` (a migration that failed in this process before any
// batch committed) the index is only read: every row still names `from`, and it is written only
// when Codex started a thread meanwhile.
Status roll_back_pending(const std::filesystem::path& codex_home, const Pending& pending,
                         ThreadHistoryTimings timings, WriterLocks& locks, bool index_untouched = false);

// A rewritten file's backup and the rollout file itself, validated and locked.
struct RewriteFiles {
  Backup backup;
  ValidatedPath path;
  RolloutFile file;
};
// Errors: the system's text of the backup read, or those of validate_path and locked_file.
Result<RewriteFiles> open_rewrite(const std::filesystem::path& resolved_home, const FileRewrite& entry);

// Refuses a session header whose `payload`.`id` is not `thread_id`, with
// "会话编号与索引不一致，账号未切换" (or the reader's text when the header does not parse).
Status require_thread_id(std::string_view header, std::string_view thread_id);

// The provider a session header names; none when it names none. Errors: the reader's text when
// the header does not parse.
Result<std::optional<std::string>> header_provider(std::string_view header);

// A refusal that concerns one conversation's file, naming both, so the user knows which file to
// look at: "<refusal>：会话 <id>，<file>".
std::string naming(std::string_view refusal, std::string_view thread_id, const std::filesystem::path& file);

// Whether the thread journal exists (can be examined).
bool journal_present(const std::filesystem::path& journal);

}  // namespace oxtaven::thread_provider
