// Putting back an old app that a failed update left in its kept staging folder.
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "chatgpt/app_locations.h"
#include "chatgpt/leftover_names.h"
#include "chatgpt/update/app_update.h"
#include "chatgpt/update/update_internal.h"
#include "engine/sys.h"
#include "platform/process_list.h"

namespace oxtaven::codex_update {
namespace fs = std::filesystem;

namespace detail {

std::mutex& swap_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace detail

namespace {

// A staging folder of another process that still runs may belong to an update under way.
bool owned_by_other_live_process(pid_t creator) { return creator != ::getpid() && platform::process_exists(creator); }

std::optional<std::string> kept_bundle_name(const fs::path& staging) {
  auto text = fs_ops::read_regular_file_bounded(staging / kKeptBundleNameFile, 256);
  if (!text) return std::nullopt;
  std::string name(trim_unicode(*text));
  if (std::find(kBundleNames.begin(), kBundleNames.end(), name) == kBundleNames.end()) return std::nullopt;
  return name;
}

void restore_in(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path staging = it->path();
    const std::string name = staging.filename().string();
    // Only a folder an update of ours named: another folder that merely begins like one is not ours.
    auto creator = update_staging_creator(name);
    if (!creator || !fs::is_directory(fs::symlink_status(staging, ec))) continue;
    if (owned_by_other_live_process(*creator)) continue;
    const fs::path backup = staging / "backup.app";
    if (!fs::is_directory(fs::symlink_status(backup, ec))) continue;
    auto bundle_name = kept_bundle_name(staging);
    if (!bundle_name) continue;
    const fs::path target = folder / *bundle_name;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (auto moved = fs_ops::rename_noreplace(backup, target); !moved) {
      log::warn("restore of kept ChatGPT backup failed path=" + commands::path_to_string(target) +
                " error=" + moved.error());
      continue;
    }
    log::warn("restored kept ChatGPT backup path=" + commands::path_to_string(target));
    std::error_code removed;
    fs::remove_all(staging, removed);
  }
}

}  // namespace

bool kept_backup_superseded(const fs::path& staging) {
  auto bundle_name = kept_bundle_name(staging);
  if (!bundle_name) return false;
  const fs::path target = staging.parent_path() / *bundle_name;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(target, ec))) return false;
  return codex_mac_engine::sys::installed_codex_build_at_path(commands::path_to_string(target)).has_value();
}

void restore_kept_update_backups() {
  std::lock_guard lock(detail::swap_mutex());
  restore_in(system_applications_dir());
  if (auto home = home_dir()) restore_in(*home / "Applications");
}

}  // namespace oxtaven::codex_update
