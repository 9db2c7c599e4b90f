// Sweeping the copies of the app left by an interrupted install, copy or update.
#include "chatgpt/leftover_sweep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "chatgpt/app_locations.h"
#include "chatgpt/install/codex_install.h"
#include "chatgpt/leftover_checks.h"
#include "chatgpt/leftover_names.h"
#include "chatgpt/update/kept_backup.h"
#include "platform/process_list.h"

namespace oxtaven::codex_update {
namespace fs = std::filesystem;

namespace {

struct Leftover {
  fs::path folder;
  bool may_hold_image = false;  // an install's staging folder, where the disk image is mounted
};

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A real folder (never a link someone planted) of this user, whose creating program is gone.
bool abandoned(const fs::path& folder, std::optional<pid_t> creator) {
  if (!creator || *creator == ::getpid() || platform::process_exists(*creator)) return false;
  return own_real_folder(folder);
}

void collect_in_applications(const fs::path& folder, std::vector<Leftover>& found) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    const std::string name = path.filename().string();
    std::optional<pid_t> creator = update_staging_creator(name);
    if (creator) {
      if (something_at(path / kKeptBackupBundle) && !kept_backup_superseded(path)) continue;
      if (set_aside_still_kept(path)) continue;
    } else {
      creator = copy_folder_creator(name);
    }
    if (abandoned(path, creator)) found.push_back({path});
  }
}

// A disk image still mounted in the staging folder is detached before the folder goes; its files
// are not ours to delete, and a read-only volume could not be emptied anyway.
bool unmounted(const fs::path& staging) {
  const fs::path mount = staging / "mount";
  auto same_device = [&] {
    struct stat outer{};
    struct stat inner{};
    if (::lstat(staging.c_str(), &outer) != 0) return false;
    if (::lstat(mount.c_str(), &inner) != 0) return errno == ENOENT;
    return outer.st_dev == inner.st_dev;
  };
  if (same_device()) return true;
  (void)commands::detach_dmg(mount);
  return same_device();
}

void collect_in_temp(std::vector<Leftover>& found) {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return;
  fs::directory_iterator it(tmp, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    if (abandoned(path, install_staging_creator(path.filename().string()))) found.push_back({path, true});
  }
}

}  // namespace

void sweep_abandoned_copies() {
  std::vector<Leftover> found;
  collect_in_applications(system_applications_dir(), found);
  if (auto home = home_dir()) collect_in_applications(*home / "Applications", found);
  collect_in_temp(found);
  if (found.empty()) return;

  // An orphaned copy tool may still be writing into a folder whose program has gone.
  std::vector<fs::path> folders;
  for (const auto& leftover : found) folders.push_back(leftover.folder);
  auto in_use = paths_in_use(folders);
  if (!in_use) return;  // who still writes cannot be told: leave everything for now

  for (std::size_t i = 0; i < found.size(); ++i) {
    const fs::path& folder = found[i].folder;
    // Detaching is the one step here that reaches beyond the folder: it comes last.
    if ((*in_use)[i] || (found[i].may_hold_image && !unmounted(folder))) continue;
    std::error_code ec;
    fs::remove_all(folder, ec);
    const std::string shown = commands::path_to_string(folder);
    if (ec) {
      log::warn("removing abandoned ChatGPT copy failed path=" + shown + " error=" + ec.message());
    } else {
      log::warn("removed abandoned ChatGPT copy path=" + shown);
    }
  }
}

}  // namespace oxtaven::codex_update
