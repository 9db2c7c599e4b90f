#pragma once
// What the roll back does to one rewritten rollout file: decided under the thread's writer lock
// before anything is written, then carried out under the same lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "account/thread_history/offset_store.h"
#include "account/thread_history/rewrite_record.h"
#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_history_db.h"
#include "account/thread_history/thread_journal.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

struct RewritePlan {
  // The provider whose form the file's offsets count in: the row's, unless the file's bytes tell
  // otherwise (Codex may have set the row from an older file of the conversation).
  std::string provider;
  std::string header;         // the header the roll back puts back
  std::uint64_t body_len = 0;  // of the backup behind its first line
  // Where the bytes to keep behind the restored header and body begin in the current file; none
  // when the file already is in its restored form and nothing needs writing.
  std::optional<std::uint64_t> keep_from;
  // How many bytes an earlier, cut rewrite kept (its record holds them); they go in front of
  // those from `keep_from` on.
  std::uint64_t recorded = 0;
  // The file holds lines written after the migration (behind either form).
  bool appended = false;
  // Where the thread's offsets go. With `keep_from`, every offset counts in the file as it is
  // now or as it was before a cut rewrite; without, only the offsets from before the rewrite
  // that restored the file need moving.
  OffsetMap offsets;
  // Where the file as it is now may read as zeros that no writer put there (rewrite_record.h).
  std::vector<RewriteRecord::Zeros> zeros;
  FileIdentity identity;  // of the file as checked; it must still be the same when written
  std::uint64_t length = 0;
  // An earlier roll back rewrote the file (its record says how); `offsets` holds that rewrite's.
  bool rewritten_before = false;
  // How many bytes that rewrite kept behind the restored header and body: they lie there in its
  // target, whether or not a stop cut it.
  std::uint64_t kept_len = 0;
  // The highest turn row id the history held when the plan was made (RewriteRecord::turns_seen).
  std::optional<std::int64_t> turns_seen;
  // The same, when the rewrite this plan finishes began (the last restore's record, or the
  // migration's journal): a row of the thread above it Codex recorded since.
  std::optional<std::int64_t> seen_before;
};

// Whether the migration's batch that holds a thread committed (its rows moved by the files'
// deltas) and was not handed back, as the turns the migration saw in the thread's files tell;
// none when no such turn tells. Every file of a thread commits in one batch, so a file whose own
// turns tell nothing (a revision begun with none) goes by its siblings'. Each thread is read once,
// when first asked, which the roll back does before it writes anything: it restores a thread's
// files one after the other in a transaction that stays open, so a sibling read again inside it
// would tell what the roll back itself just wrote.
class ThreadShifts {
 public:
  ThreadShifts(const Pending& pending, const Database* history, OffsetStore* store);
  std::optional<bool> committed(const FileRewrite& entry);

 private:
  const Pending& pending_;
  const Database* history_;
  OffsetStore* store_;
  std::unordered_map<std::string, std::vector<std::size_t>> files_;  // of each thread, in the journal
  std::unordered_map<std::string, std::optional<bool>> told_;
};

inline constexpr std::string_view kBackupOutside = "会话备份位于恢复记录目录之外，已保留恢复记录";

// Refuses a journal entry that could point the roll back outside the Codex home: the rollout
// path must validate like any other, and the backup must lie in the journal's own backup folder,
// reached without a symbolic link, and be there. Errors: validate_path's,
// "会话备份位于恢复记录目录之外，已保留恢复记录", or "会话备份缺失，请将该备份文件放回恢复记录目录后重试"
// naming the conversation and the backup.
Status check_rewrite_entry(const std::filesystem::path& codex_home, const std::filesystem::path& resolved_home,
                           const Pending& pending, const FileRewrite& entry);

// The file may be in its restored form or in the form the migration (or Codex, for a thread it
// started meanwhile) gave it, each followed by what Codex appended since (torn lines included),
// or what an in-place rewrite between them left when a kill or a power loss stopped it (see
// rollout_forms.h), also after a roll back that kept appended bytes (its record says what it
// wrote and where they lay). Anything else no program's exit changes: it gives "会话 <id>
// 已被其他应用改写，无法自动恢复；请将 <path> 移到别处后重试", and a file moved away leaves the
// thread its row alone. `provider` is the thread's provider in the index (`from` when the index
// is known to be untouched); an unknown one gives "会话账号已被其他程序修改，请重试切换".
// `history`, when the index has the thread-history database, tells where Codex's turns begin
// where the file's bytes cannot (rollout_forms.h).
// `store`, when given, holds the migration's snapshot of the thread's rows, which tells the
// turns Codex recorded since from those the migration saw; `shifts`, read from it, tells the
// form the offsets of a file count in where the row may not (Codex sets it from an older file).
Result<RewritePlan> plan_rewrite(const Result<std::string>& provider, const std::filesystem::path& resolved_home,
                                 const Pending& pending, const FileRewrite& entry, const Database* history = nullptr,
                                 OffsetStore* store = nullptr, ThreadShifts* shifts = nullptr);

// Writes the restored header and body, then the bytes to keep, over the file in place (so it
// keeps its identity, mode and owner), cuts it to that length and flushes it, all in bounded
// pieces. When there are bytes to keep they are recorded first and copied back from the record,
// so that a rewrite cut short can be finished. The file must
// still have the identity and length it was planned with.
Status restore_file(const std::filesystem::path& resolved_home, const FileRewrite& entry, const RewritePlan& plan);

// Whether `provider` is what a header rewrite between the migration's two providers reads as when
// a stop cut it inside the provider's value: the first bytes of the one written, then the rest of
// the one it replaced, behind it at the same place. Codex sets a thread's row from such a header.
bool torn_provider(std::string_view provider, const Pending& pending);

// Refuses a provider that is neither side of the migration nor a torn one (torn_provider).
Status require_known_provider(const Result<std::string>& provider, const Pending& pending);

}  // namespace oxtaven::thread_provider
