#pragma once
// Examining the threads a migration moves, before anything changes: each thread under its writer
// lock, every file of its history read and checked, the files that move backed up and recorded
// in the pending journal.
#include <filesystem>
#include <optional>

#include "account/thread_history/base_growth.h"
#include "account/thread_history/offset_store.h"
#include "account/thread_history/rollout_chain.h"
#include "account/thread_history/thread_history_db.h"
#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_writer_lock.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

// What the examination of every thread of one migration shares: the index, the home, the rollout
// folders listed once, the bases that grow, the journal being filled and the writer locks held.
struct Examination {
  const PreparedIndex& index;
  const std::filesystem::path& codex_home;
  const std::filesystem::path& resolved_home;
  RolloutFolders& folders;
  BaseGrowth& growth;
  const std::filesystem::path& backup_folder;
  Pending& pending;
  WriterLocks& locks;
  // The offset snapshots, written into the backup folder as each thread is examined.
  std::optional<OffsetStore> offsets = std::nullopt;
};

// Records what the migration will do to one thread: every file of its history whose header names
// `from`, each backed up when its header grows. The thread's writer lock is taken in the current
// batch and held while it is examined.
Status examine(Examination& ex, const ThreadRow& row);

}  // namespace oxtaven::thread_provider
