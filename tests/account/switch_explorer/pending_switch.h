// What the home says about a pending switch: whether one is pending, whether its recovery rolls
// the thread journal back, and the offset store that needs.
#pragma once

#include "account/switch_harness.h"
#include "account/thread_history/offset_store.h"
#include "account/thread_history/thread_journal.h"

namespace oxtaven::switch_crash {

inline bool pending(const fs::path& home) {
  return fs::exists(home / real_codex_config::kJournalFile) || fs::exists(home / thread_provider::kJournalName);
}

// Whether the recovery rolls the thread journal back (its configuration journal is not committed).
inline bool rolls_back(const fs::path& home) {
  if (!fs::exists(home / thread_provider::kJournalName)) return false;
  auto bytes = real_codex_config::read_optional(home / real_codex_config::kJournalFile);
  if (!bytes || !*bytes) return true;
  auto journal = real_codex_config::parse_journal(**bytes);
  return journal && !journal->committed;
}

// The store the recovery needs: that of a journal this version wrote that lists rewritten files
// and is rolled back. Empty when there is none.
inline fs::path needed_store(const fs::path& home) {
  if (!rolls_back(home)) return {};
  auto journal = thread_provider::read_journal(home / thread_provider::kJournalName);
  if (!journal || journal->format < thread_provider::kJournalFormat || journal->files.empty() ||
      !journal->temporary_backups)
    return {};
  return *journal->temporary_backups / thread_provider::kOffsetStoreName;
}

}  // namespace oxtaven::switch_crash
