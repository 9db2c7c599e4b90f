// The two-rename swap, its same-volume preflight and the rollback.
#include <sys/stat.h>

#include <system_error>

#include "base/files.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/text.h"
#include "engine/swap/swap.h"

namespace oxtaven::codex_mac_engine::swap {
namespace fs = std::filesystem;

namespace {

// Anything at all at `path`, a dangling link included.
bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::optional<dev_t> device_of(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

fs::path install_root(const fs::path& install) {
  fs::path parent = install.parent_path();
  return parent.empty() ? install : parent;
}

std::string shown(const fs::path& path) { return commands::path_to_string(path); }

// Puts the old bundle back after a refusal before the new one moved in.
void restore_after_refusal(bool had_old, const fs::path& install, const fs::path& backup, const EngineError& refusal,
                           std::string_view boundary) {
  if (!had_old) return;
  if (auto back = fs_ops::rename(backup, install); !back) {
    log::error("observer failed after " + std::string(boundary) + " and rollback also failed: obs=" +
               refusal.display() + " rollback=" + back.error());
  }
}

}  // namespace

bool same_volume(const fs::path& a, const fs::path& b) {
  auto da = device_of(a);
  auto db = device_of(b);
  if (!da || !db) {
    log::warn("same-volume preflight could not read metadata");
    return false;
  }
  return *da == *db;
}

EngineStatus swap_in_place(const fs::path& install, const fs::path& staged, const fs::path& backup) {
  return swap_in_place_with_observer(install, staged, backup, [](SwapBoundary) -> EngineStatus { return {}; });
}

EngineStatus swap_in_place_with_observer(const fs::path& install, const fs::path& staged, const fs::path& backup,
                                         const Observer& observer) {
  // Only when both sides can be read: the renames below report any other problem themselves.
  const fs::path root = install_root(install);
  if (device_of(staged) && device_of(root) && !same_volume(staged, root)) {
    log::warn("atomic swap preflight rejected cross-volume target");
    return engine_fail(EngineError::io(
        "staged bundle is on a different volume than the install root; stage it on the same volume for an atomic "
        "swap"));
  }
  if (something_at(backup)) {
    std::error_code ec;
    fs::remove_all(backup, ec);
    if (ec) return engine_fail(EngineError::io("clear stale backup: " + os_error_text(ec)));
  }
  log::info("atomic swap start install_path=" + shown(install));
  const bool had_old = something_at(install);

  if (auto ok = observer(SwapBoundary::BeforeMoveOld); !ok) return ok;
  if (had_old) {
    if (auto moved = fs_ops::rename(install, backup); !moved)
      return engine_fail(EngineError::io("move current bundle aside: " + moved.error()));
  }
  if (auto ok = observer(SwapBoundary::AfterMoveOld); !ok) {
    restore_after_refusal(had_old, install, backup, ok.error(), "move-old");
    return ok;
  }
  if (auto ok = observer(SwapBoundary::OnMoveNew); !ok) {
    restore_after_refusal(had_old, install, backup, ok.error(), "on-move-new");
    return ok;
  }
  if (auto moved = fs_ops::rename(staged, install); !moved) {
    std::string text = "install new bundle failed (rolled back): " + moved.error();
    if (had_old) {
      if (auto back = fs_ops::rename(backup, install); !back) {
        // The old bundle is intact at the backup path; say so rather than claim a rollback.
        text = "install new bundle failed; the previous bundle was kept at " + shown(backup) + ": " + moved.error() +
               "; putting it back failed: " + back.error();
      }
    }
    log::error("atomic swap failed install_path=" + shown(install) + " error=" + text);
    return engine_fail(EngineError::io(std::move(text)));
  }
  if (auto ok = observer(SwapBoundary::AfterMoveNew); !ok) {
    log::error("observer failed after move-new: " + ok.error().display());
    return ok;
  }
  log::info("atomic swap completed install_path=" + shown(install));
  return {};
}

EngineStatus rollback(const fs::path& install, const fs::path& backup) {
  log::warn("rollback start install_path=" + shown(install));
  if (something_at(install)) {
    if (auto removed = fs_ops::remove_all(install); !removed)
      return engine_fail(EngineError::io("remove failed new bundle: " + removed.error()));
  }
  if (auto moved = fs_ops::rename(backup, install); !moved)
    return engine_fail(EngineError::io("rollback: " + moved.error()));
  log::warn("rollback completed install_path=" + shown(install));
  return {};
}

}  // namespace oxtaven::codex_mac_engine::swap
