#include "account/private_dirs.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/os_error.h"

namespace oxtaven {

Status create_private_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto r = create_private_directories(parent); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  if (!std::filesystem::is_directory(dir, ec)) return fail(os_error_text(ENOTDIR));
  return {};
}

}  // namespace oxtaven
