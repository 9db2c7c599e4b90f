#pragma once
// The thread journal: everything needed to finish or undo one thread-history migration,
// written durably before the migration changes anything. While `oxtaven-thread-provider.json`
// exists in the Codex home a migration is pending.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_history_db.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

inline constexpr std::string_view kJournalName = "oxtaven-thread-provider.json";
inline constexpr std::string_view kBackupsFolder = "backups-llm";
inline constexpr std::string_view kBackupFolderPrefix = "threads-";
// The format of the journals this version writes: their offsets live in the backup folder's
// offset store (offset_store.h), which is written before the journal names a rewritten file.
// Journals without a format were written before that was so.
inline constexpr std::uint32_t kJournalFormat = 2;

// A rollout file rewritten whole because its header grew by `delta` bytes; `backup` holds its
// content from before. Journal form: [id, path, backup, delta].
// A negative `delta` marks a thread Codex started under `to` while the migration was pending,
// which the roll back moves to `from` with a header that grows by -delta bytes: its `backup`
// holds the file as Codex wrote it, in its `to` form.
struct FileRewrite {
  std::string id;
  std::filesystem::path path;
  std::filesystem::path backup;
  std::int64_t delta = 0;
  friend bool operator==(const FileRewrite&, const FileRewrite&) = default;
};

// A rollout file whose first line is rewritten in place (same length).
struct HeaderPatch {
  std::string id;
  std::filesystem::path path;
  FileIdentity identity;
  std::uint64_t file_len = 0;
  std::string original;
  std::string updated;
  friend bool operator==(const HeaderPatch&, const HeaderPatch&) = default;
};

// A journal entry (file or header patch) of a reverted conversation's history: the entry's id is
// the id its file's turn rows go under (rollout_chain.h), `thread` the thread whose row holds it,
// and `earlier` says the row no longer names that file. Journal form: [id, thread, earlier].
struct HistoryLink {
  std::string id;
  std::string thread;
  bool earlier = false;
  friend bool operator==(const HistoryLink&, const HistoryLink&) = default;
};

// A journal entry whose header names a history base (an earlier file of its conversation, or
// the source's file of a fork) that the same migration rewrites: the base's header grows by
// `shift` bytes, so the entry's `history_base`.`end_byte_offset`, a byte of the base, moves by
// as much in its migrated form. Journal form: [id, shift].
struct BaseShift {
  std::string id;
  std::int64_t shift = 0;
  friend bool operator==(const BaseShift&, const BaseShift&) = default;
};

// A header patch that moves only the entry's base offset: the file keeps naming `provider` (a
// fork or revision under a provider the switch does not move, or one already in the new form),
// and its thread's row is not the migration's. Journal form: [id, provider].
struct KeptProvider {
  std::string id;
  std::string provider;
  friend bool operator==(const KeptProvider&, const KeptProvider&) = default;
};

struct Pending {
  std::string from;
  std::string to;
  std::vector<FileRewrite> files;
  // Only in journals written before the snapshots moved into the backup folder's offset store
  // (offset_store.h); a roll back still reads them. New journals leave it empty.
  std::vector<OffsetSnapshot> offsets;
  std::vector<HeaderPatch> headers;
  std::optional<std::filesystem::path> temporary_backups;
  // kJournalFormat for a journal this version wrote, 0 for an older one.
  std::uint32_t format = 0;
  // Set once a roll back refused because the offset store no longer holds what it needs (gone,
  // empty, or an older copy): the next roll back places those threads' rows on their own lines
  // instead of refusing again (offset_rebuild.h).
  bool rebuild_offsets = false;
  // Set once a roll back refused because a patched conversation had become shorter with one
  // whole version of its header (put back from an older copy): the next roll back takes it as it
  // is now, puts its header back and places its rows on its lines (offset_rebuild.h).
  bool keep_shorter_files = false;
  // The highest turn row id the history held when the migration began to examine the threads:
  // a turn row above it Codex recorded since. A roll back without the offset store's snapshots
  // tells Codex's appends by it. Journals from before it was kept have none.
  std::optional<std::int64_t> turns_seen;
  // How many batches of restore records the offset store had committed when a roll back last
  // wrote the journal: a store (with whatever lies beside it) put back from an earlier moment
  // counts fewer. Written only once a roll back has committed a batch; journals from before it
  // was kept have none, and their store's own note stands in for it.
  std::optional<std::uint64_t> restore_batches;
  // The entries whose id is not their thread's (written only when there are any).
  std::vector<HistoryLink> histories;
  // The entries whose base offset moves (written only when there are any).
  std::vector<BaseShift> base_shifts;
  // The header patches that keep their provider (written only when there are any).
  std::vector<KeptProvider> kept_providers;
  friend bool operator==(const Pending&, const Pending&) = default;
};

// The thread whose row holds the entry `id`: its HistoryLink's, else the id itself.
std::string_view thread_of(const Pending& pending, std::string_view id);
// How far the migrated form of the entry `id` moves its base offset: its BaseShift's, else 0.
std::int64_t base_shift(const Pending& pending, std::string_view id);
// The provider the header patch `id` keeps, when it moves its base offset only.
std::optional<std::string_view> kept_provider(const Pending& pending, std::string_view id);
// Whether the entry `id` is a file its thread's row no longer names.
bool earlier_history(const Pending& pending, std::string_view id);

// Compact JSON with the keys in their fixed order. Errors: the JSON writer's text (a path that
// is not UTF-8, for example).
Result<std::string> serialize_pending(const Pending& pending);
// Strict reading: duplicate keys, wrong kinds and missing required keys are errors in the
// reader's text; unknown keys are ignored; `files`, `offsets`, `headers` default to empty,
// `temporary_backups` to null, `format` (written only when not 0) to 0, `rebuild_offsets` and
// `keep_shorter_files` (written only when set) to false and `restore_batches` (written only when known) to none.
Result<Pending> parse_pending(std::string_view text);

// Writes the journal through the private writer, then flushes the file and its folder again.
// Errors: the writer's or the system's text; "恢复记录路径无效" for a path without a folder.
Status durable_journal(const std::filesystem::path& path, const Pending& pending);
// Reads the whole journal and parses it.
Result<Pending> read_journal(const std::filesystem::path& path);

// Removes the journal, flushes the Codex home, then removes `temporary_backups` when it is a
// "threads-" folder directly inside the home's `backups-llm` (a failure there is ignored).
// Errors: the system's text of the removal (a missing journal included) or of the flush.
Status clear_pending(const std::filesystem::path& codex_home, const Pending& pending);

// Removes every migration backup folder in the home's `backups-llm` except `kept`: a process
// killed before its journal existed leaves one that nothing names. Links are not followed and a
// failure is ignored.
void remove_unnamed_backups(const std::filesystem::path& codex_home, const std::optional<std::filesystem::path>& kept);

// Whether `folder` is one this program may treat as a migration's backup folder: directly
// inside the home's `backups-llm`, named "threads-...", compared without resolving links.
bool is_backup_folder(const std::filesystem::path& codex_home, const std::filesystem::path& folder);
// is_backup_folder, and neither `backups-llm` nor the folder is a symbolic link, so reading or
// removing below it stays inside the Codex home.
bool backup_folder_in_place(const std::filesystem::path& codex_home, const std::filesystem::path& folder);

// Removes a migration's backup folder when the migration ends without having written its
// journal; once the journal exists the backups belong to it.
class PreparedBackups {
 public:
  PreparedBackups(std::filesystem::path codex_home, std::filesystem::path folder, std::filesystem::path journal)
      : home_(std::move(codex_home)), folder_(std::move(folder)), journal_(std::move(journal)) {}
  PreparedBackups(const PreparedBackups&) = delete;
  PreparedBackups& operator=(const PreparedBackups&) = delete;
  ~PreparedBackups();

 private:
  std::filesystem::path home_;
  std::filesystem::path folder_;
  std::filesystem::path journal_;
};

}  // namespace oxtaven::thread_provider
