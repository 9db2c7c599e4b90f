// Putting back an old app that a failed update left in its kept staging folder.
#include <unistd.h>

#include <system_error>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "chatgpt/app_locations.h"
#include "chatgpt/leftover_checks.h"
#include "chatgpt/leftover_names.h"
#include "chatgpt/update/kept_backup.h"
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

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string shown(const fs::path& path) { return commands::path_to_string(path); }

bool put_back(const fs::path& staging, const fs::path& target) {
  if (auto moved = fs_ops::rename_noreplace(staging / kKeptBackupBundle, target); !moved) {
    log::warn("restore of kept ChatGPT backup failed path=" + shown(target) + " error=" + moved.error());
    return false;
  }
  (void)fs_ops::flush_parent(target);
  log::warn("restored kept ChatGPT backup path=" + shown(target));
  return true;
}

// Moves what is at the install path into the staging folder, so the kept copy can go back. Only
// when the kept copy is a readable app of OpenAI's, the folder is this user's, and no running
// program uses either (the refused app may have been started again after the failed rollback).
bool set_aside(const fs::path& staging, const fs::path& target) {
  const fs::path backup = staging / kKeptBackupBundle;
  if (!own_real_folder(staging) || !codex_mac_engine::sys::installed_codex_build_at_path(shown(backup))) return false;
  auto in_use = paths_in_use({staging, target});
  if (!in_use || (*in_use)[0] || (*in_use)[1]) return false;
  // The note comes first, so a set-aside app always has one to age by.
  const fs::path note = staging / kSetAsideNote;
  if (!write_file_atomic(note, shown(target) + "\n", 0644) || !fs_ops::flush_parent(note)) return false;
  const fs::path aside = staging / kSetAsideBundle;
  if (auto moved = fs_ops::rename_noreplace(target, aside); !moved) {
    log::warn("setting aside unverified ChatGPT app failed path=" + shown(target) + " error=" + moved.error());
    return false;
  }
  (void)fs_ops::flush_parent(aside);
  (void)fs_ops::flush_parent(target);
  log::warn("set aside unverified ChatGPT app path=" + shown(target) + " kept_at=" + shown(aside));
  return true;
}

void restore_in(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path staging = it->path();
    // Only a folder an update of ours named: another folder that merely begins like one is not ours.
    auto creator = update_staging_creator(staging.filename().string());
    if (!creator || !fs::is_directory(fs::symlink_status(staging, ec))) continue;
    if (owned_by_other_live_process(*creator)) continue;
    if (!fs::is_directory(fs::symlink_status(staging / kKeptBackupBundle, ec))) continue;
    auto target = kept_bundle_target(staging);
    if (!target) continue;
    if (something_at(*target)) {
      // The update's own app in place: the kept copy is a spare, which the sweep takes.
      if (kept_backup_superseded(staging) || !set_aside(staging, *target)) continue;
    }
    // With an app set aside the folder stays for a while; otherwise it holds nothing of worth now.
    if (put_back(staging, *target) && !something_at(staging / kSetAsideBundle)) {
      std::error_code removed;
      fs::remove_all(staging, removed);
    }
  }
}

}  // namespace

void restore_kept_update_backups() {
  std::lock_guard lock(detail::swap_mutex());
  restore_in(system_applications_dir());
  if (auto home = home_dir()) restore_in(*home / "Applications");
}

}  // namespace oxtaven::codex_update
