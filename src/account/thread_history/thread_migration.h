#pragma once
// Moving Codex's thread history from one model provider to another, and finishing or undoing
// that move, also after a crash.
//
// Sequence: `migrate` examines the threads of `from`, each under Codex's writer lock of the
// thread, so a thread Codex has loaded refuses the migration before anything changes; it backs up
// every file whose header grows and writes the thread journal. It then applies the journal in
// batches of writer locks (as many as the descriptor limit leaves room for): each batch's files
// are checked again and rewritten in place (the header alone when its length stays, the whole
// file when it grows), and the batch's row updates and offset shifts are committed in one short
// index transaction before its locks are let go, so Codex can neither load such a thread nor
// write to it meanwhile, and Codex's own index writers wait for a short transaction only. The
// journal stays: the caller later calls `finish(home, true)` once its own transaction has
// committed, or `finish(home, false)` to restore every row, offset and file as it was. Every call
// runs under the caller's configuration locks.
#include <filesystem>
#include <string_view>

#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_journal.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

// Ok when nothing needed doing (no journal written) or when the migration is applied and left
// pending. An error while applying has already been rolled back: the journal is first cut down
// to the entries the apply reached, so files it never touched are neither checked nor written;
// when that roll back fails too its error is returned and the journal stays.
Status migrate(const std::filesystem::path& codex_home, std::string_view from, std::string_view to,
               std::string_view backup_suffix, ThreadHistoryTimings timings = {});

// Without a journal: ok. commit true: removes the journal and the backups. commit false:
// restores threads, headers, files and offsets from the journal, then removes it, finding each
// thread where Codex keeps it now (see roll_back_pending). Lines a writer appended to a thread
// since (under either provider) are kept behind the restored header. After any error the journal
// and the backups stay, and a later call accepts both the restored and the migrated state of
// every file. Backup folders that no journal names (left by a process killed before it wrote
// its journal) are removed first.
Status finish(const std::filesystem::path& codex_home, bool commit, ThreadHistoryTimings timings = {});

// Moves back to `from` the threads Codex started under `to` while a switch from `from` to `to`
// was pending, once that switch's own threads are back (no journal left): a roll back killed
// after its journal was gone, before config.toml named `from` again, leaves them only. Ok when
// there are none; the errors of `finish`.
Status roll_back_started(const std::filesystem::path& codex_home, std::string_view from, std::string_view to,
                         ThreadHistoryTimings timings = {});

// Opens and locks the rollout file of a header patch for its roll back, after checking that it
// is the patched file (not shorter than it was) and that its header is the original, the updated
// one, or a mix of both torn at any byte. A file with another identity (a copy under a new inode)
// passes only with one whole version of the header.
// A shorter file with one whole version of the header (a conversation put back from an older
// copy) passes only with `copy`, which then tells what the file is; without it, it gives
// "会话文件已被替换或截断，已保留恢复记录".
struct PatchedFileCopy {
  bool other_file = false;  // not the file the migration patched: a copy of it
  bool shorter = false;     // shorter than the migration found it
};
Result<RolloutFile> recovery_header_file(const std::filesystem::path& resolved_home, const Pending& pending,
                                         const HeaderPatch& patch, PatchedFileCopy* copy = nullptr);

}  // namespace oxtaven::thread_provider
