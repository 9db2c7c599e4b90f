#include "account/thread_history/thread_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "account/thread_history/thread_migration_steps.h"
#include "base/files.h"
#include "base/os_error.h"
#include "base/text.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view kNoJournalFolder = "恢复记录路径无效";

// Paths are written as JSON strings, which must be UTF-8; no lossy form could be read back.
Result<std::string> path_text(const fs::path& path) {
  if (!is_valid_utf8(path.native())) return fail("path contains invalid UTF-8 characters");
  return path.native();
}

ordered_json optional_number(const std::optional<std::int64_t>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json snapshot_json(const OffsetSnapshot& snapshot) {
  ordered_json turns = ordered_json::array();
  for (const auto& t : snapshot.turns)
    turns.push_back(ordered_json::array({t.rowid, optional_number(t.start), optional_number(t.end)}));
  ordered_json projections = ordered_json::array();
  for (const auto& p : snapshot.projections)
    projections.push_back(ordered_json::array({p.rowid, optional_number(p.next)}));
  ordered_json out = ordered_json::object();
  out["id"] = snapshot.id;
  out["turns"] = std::move(turns);
  out["projections"] = std::move(projections);
  return out;
}

}  // namespace

Result<std::string> serialize_pending(const Pending& pending) {
  ordered_json files = ordered_json::array();
  for (const auto& f : pending.files) {
    auto path = path_text(f.path);
    if (!path) return fail(path.error());
    auto backup = path_text(f.backup);
    if (!backup) return fail(backup.error());
    files.push_back(ordered_json::array({f.id, *path, *backup, f.delta}));
  }
  ordered_json offsets = ordered_json::array();
  for (const auto& s : pending.offsets) offsets.push_back(snapshot_json(s));
  ordered_json headers = ordered_json::array();
  for (const auto& h : pending.headers) {
    auto path = path_text(h.path);
    if (!path) return fail(path.error());
    ordered_json patch = ordered_json::object();
    patch["id"] = h.id;
    patch["path"] = *path;
    patch["identity"] = ordered_json::array({h.identity.device, h.identity.inode});
    patch["file_len"] = h.file_len;
    patch["original"] = h.original;
    patch["updated"] = h.updated;
    headers.push_back(std::move(patch));
  }
  ordered_json root = ordered_json::object();
  root["from"] = pending.from;
  root["to"] = pending.to;
  root["files"] = std::move(files);
  root["offsets"] = std::move(offsets);
  root["headers"] = std::move(headers);
  if (pending.temporary_backups) {
    auto folder = path_text(*pending.temporary_backups);
    if (!folder) return fail(folder.error());
    root["temporary_backups"] = *folder;
  } else {
    root["temporary_backups"] = nullptr;
  }
  if (pending.format != 0) root["format"] = pending.format;
  if (pending.rebuild_offsets) root["rebuild_offsets"] = true;
  if (pending.keep_shorter_files) root["keep_shorter_files"] = true;
  if (pending.turns_seen) root["turns_seen"] = *pending.turns_seen;
  if (pending.restore_batches) root["restore_batches"] = *pending.restore_batches;
  if (!pending.histories.empty()) {
    ordered_json histories = ordered_json::array();
    for (const auto& link : pending.histories)
      histories.push_back(ordered_json::array({link.id, link.thread, link.earlier}));
    root["histories"] = std::move(histories);
  }
  if (!pending.base_shifts.empty()) {
    ordered_json shifts = ordered_json::array();
    for (const auto& moved : pending.base_shifts) shifts.push_back(ordered_json::array({moved.id, moved.shift}));
    root["base_shifts"] = std::move(shifts);
  }
  if (!pending.kept_providers.empty()) {
    ordered_json kept = ordered_json::array();
    for (const auto& k : pending.kept_providers) kept.push_back(ordered_json::array({k.id, k.provider}));
    root["kept_providers"] = std::move(kept);
  }
  try {
    return root.dump();
  } catch (const ordered_json::exception& e) {
    return fail(e.what());
  }
}

std::string_view thread_of(const Pending& pending, std::string_view id) {
  for (const auto& link : pending.histories)
    if (link.id == id) return link.thread;
  return id;
}

std::int64_t base_shift(const Pending& pending, std::string_view id) {
  for (const auto& moved : pending.base_shifts)
    if (moved.id == id) return moved.shift;
  return 0;
}

std::optional<std::string_view> kept_provider(const Pending& pending, std::string_view id) {
  for (const auto& kept : pending.kept_providers)
    if (kept.id == id) return std::string_view(kept.provider);
  return std::nullopt;
}

bool earlier_history(const Pending& pending, std::string_view id) {
  for (const auto& link : pending.histories)
    if (link.id == id) return link.earlier;
  return false;
}

Status durable_journal(const fs::path& path, const Pending& pending) {
  auto bytes = serialize_pending(pending);
  if (!bytes) return fail(bytes.error());
  if (auto r = connect::write_private_file_atomic(path, *bytes); !r) return r;
  if (auto r = flush_file(path); !r) return r;
  fs::path parent = path.parent_path();
  if (parent.empty()) return fail(std::string(kNoJournalFolder));
  return fs_ops::flush_path(parent);
}

Result<Pending> read_journal(const fs::path& path) {
  auto text = fs_ops::read_file(path);
  if (!text) return fail(text.error());
  return parse_pending(*text);
}

bool is_backup_folder(const fs::path& codex_home, const fs::path& folder) {
  return folder.parent_path() == codex_home / kBackupsFolder &&
         folder.filename().native().starts_with(kBackupFolderPrefix);
}

namespace {

bool real_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool backup_folder_in_place(const fs::path& codex_home, const fs::path& folder) {
  return is_backup_folder(codex_home, folder) && real_folder(codex_home / kBackupsFolder) && real_folder(folder);
}

Status clear_pending(const fs::path& codex_home, const Pending& pending) {
  if (::unlink((codex_home / kJournalName).c_str()) != 0) return fail(os_error_text(errno));
  if (auto r = fs_ops::flush_path(codex_home); !r) return r;
  if (pending.temporary_backups && backup_folder_in_place(codex_home, *pending.temporary_backups)) {
    std::error_code ignored;
    fs::remove_all(*pending.temporary_backups, ignored);
  }
  return {};
}

void remove_unnamed_backups(const fs::path& codex_home, const std::optional<fs::path>& kept) {
  const fs::path folder = codex_home / kBackupsFolder;
  if (!real_folder(folder)) return;
  std::error_code ec;
  std::vector<fs::path> unnamed;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path() != kept && backup_folder_in_place(codex_home, it->path())) unnamed.push_back(it->path());
  for (const auto& path : unnamed) fs::remove_all(path, ec);
}

PreparedBackups::~PreparedBackups() {
  struct stat st {};
  if (::stat(journal_.c_str(), &st) == 0 || errno != ENOENT) return;
  if (!backup_folder_in_place(home_, folder_)) return;
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

}  // namespace oxtaven::thread_provider
