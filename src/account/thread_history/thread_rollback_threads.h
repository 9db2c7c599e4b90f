#pragma once
// The roll back meets the Codex home as Codex left it: each journal entry's thread is looked up
// by its id in the index as it is now (Codex may have archived, unarchived or deleted it since),
// threads Codex started under the new provider meanwhile join the roll back, and the offsets of
// lines Codex wrote in the gap are told apart from those the migration moved.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "account/thread_history/offset_store.h"
#include "account/thread_history/rewrite_record.h"
#include "account/thread_history/rollout_chain.h"
#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_history_db.h"
#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_writer_lock.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

// Where a journal entry's thread is now.
struct Located {
  enum Presence { kGone, kRowOnly, kFile } presence = kGone;  // no row / a row without a file / both
  std::string provider;                                       // the row's, unless kGone
  std::filesystem::path path;                                 // the rollout file, with kFile
};

// The thread's row by its id, and the file of its history whose rows go under `key` (the
// journal entry's id): the row's current file when it is that file (its name carries `key`, and,
// with `identity`, a file the migration patched in place, which a rename does not change, it has
// that identity), else the file at `recorded`, else the file its history chains to under `key`.
// A file of the history is never taken for another: Codex may have reverted the conversation since
// (the row then names a newer file, and `recorded` lies in its history or, reverted to a turn of
// an earlier file, has dropped out of it), or archived and unarchived it. With `resolved_home` the
// chain is followed and, failing that, the rollout folders are searched for the file by its name.
// A current file of that key with another identity (a copy put back) is taken last: the checks
// that follow tell what it is.
Result<Located> locate_thread(const Database& db, std::string_view id, std::string_view key,
                              const std::filesystem::path& recorded, const FileIdentity* identity = nullptr,
                              RolloutFolders* folders = nullptr);

// Adds to `pending` every thread that has a rollout file and whose row names `to` but that the
// journal does not list: Codex started it under the new provider while the switch was pending,
// and the roll back moves it to `from` with the others. So do the files Codex began for a listed
// thread when it reverted the conversation meanwhile (each with the id its rows go under), up to
// the first file of its history the journal lists. Only files whose header names `to` go: one
// that names `from` already (a row another program left naming `to`) stays as it is. Each is
// examined under its writer lock (a header of the same length becomes a header patch, a longer
// one a rewrite whose backup is the file as it is), after the file it continues when that one
// is adopted too, and moves its base offset by what the roll back changes its base's length.
// Every other file of the home that continues a file the roll back changes in length gets a
// patch that moves its offset alone (base_followers.h). The journal is written again before
// anything else changes. Returns whether any was added. A refusal about one file names its
// conversation and the file.
Result<bool> adopt_started_threads(const std::filesystem::path& codex_home, RolloutFolders& folders,
                                   const Database& db,
                                   Pending& pending, WriterLocks& locks);

// A restore record (see offset_store.h) holds the offsets that a thread had right before the roll
// back restored its file, and what it set them to, kept in the journal's backup folder: a thread
// whose file is restored while its row is not yet may get lines from Codex, counted from the
// restored file, before the roll back runs again; and a rewrite stopped where the file had become
// shorter leaves offsets from before it and offsets Codex added behind it on the same bytes,
// which only these rows tell apart. Later records win.

// Codex reads a conversation to its end before it forks it and moves the projection's progress
// there without adding a turn, in whatever form a stopped rewrite left the file. Progress at the
// end of a file that holds nothing behind what the stop left has read all of it, which is the end
// of the file the restore writes; a map moves no offset there, since no byte follows.
struct ReadToEnd {
  std::int64_t now = 0, restored = 0;
};

// Moves the thread's offsets by `map`: all of them, or (with `reference`) only those of rows
// equal to one in `reference` (the rows added or changed since stay). With `targets` too, a row
// equal to one in `reference` takes the value `targets` holds for its row id, a row that already
// holds that value stays (the restore that set it committed, which it did unless some turn row
// still holds a `reference` value its target changes), and all others move by `map`. Rows
// are matched by row id in n log n, and each changed row is written through statements prepared
// once. `now`, when given, holds the thread's rows as they are, so they are not read again.
// With `read_to_end`, the projection's progress at the file's end as it is now moves to the
// restored file's end instead (see ReadToEnd).
Status remap_offsets(const Database& db, std::string_view thread_id, const OffsetMap& map,
                     const OffsetSnapshot* reference, const OffsetSnapshot* targets = nullptr,
                     const OffsetSnapshot* now = nullptr, std::optional<ReadToEnd> read_to_end = std::nullopt);

// Where the bytes an earlier roll back kept lie in the file it restored: [from, to).
struct KeptRegion {
  std::uint64_t from = 0, to = 0;
};

// The rows of a file an earlier roll back restored without writing a restore record (as the
// previous format did for rows that named `from`), stopped before its commit: rows the migration
// saw (`snapshot`) stay, and so do Codex's rows that start a line of `file` as they are; a row
// that does not still counts in the file before that restore and moves by `map`. One that starts
// no line either way refuses with "会话分页索引已变化，已保留恢复记录".
// A zero behind which a row starts marks Codex's lost page, except inside `kept`: zeros there are
// a lost page that restore copied, still counted where it lay before, so a row of it that ends up
// inside them has not moved yet. Their end is where Codex appended after that restore.
Status realign_unrecorded_rows(const Database& db, std::string_view thread_id, int file, const OffsetMap& map,
                               const OffsetSnapshot* snapshot, KeptRegion kept = {});

}  // namespace oxtaven::thread_provider
