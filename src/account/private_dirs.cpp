#include "account/private_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven {

Status create_private_directories(const std::filesystem::path& base, const std::filesystem::path& relative) {
  int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(os_error_text(errno));
  for (const auto& part : relative) {
    const std::string& name = part.native();
    if (name.empty() || name == "." || name == ".." || name == "/") {
      ::close(dir);
      return fail(os_error_text(EINVAL));
    }
    if (::mkdirat(dir, name.c_str(), 0700) == 0) {
      if (auto flushed = fs_ops::flush_fd(dir); !flushed) {
        ::close(dir);
        return flushed;
      }
    } else if (errno != EEXIST) {
      int e = errno;
      ::close(dir);
      return fail(os_error_text(e));
    }
    // O_NOFOLLOW refuses a component that is a symbolic link, O_DIRECTORY one that is a file.
    int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    ::close(dir);
    if (next < 0) return fail(os_error_text(e));
    dir = next;
  }
  ::close(dir);
  return {};
}

Status create_private_directories(const std::filesystem::path& path) {
  const std::filesystem::path target = path.lexically_normal();
  if (!target.is_absolute()) return fail(os_error_text(EINVAL));
  std::filesystem::path base = target;
  std::filesystem::path missing;
  struct stat st{};
  while (::lstat(base.c_str(), &st) != 0) {
    if (errno != ENOENT || !base.has_relative_path()) return fail(os_error_text(errno));
    missing = missing.empty() ? base.filename() : base.filename() / missing;
    base = base.parent_path();
  }
  if (missing.empty()) {
    // Nothing to make. Like any base, the folder itself may be a link (a user's own choice).
    if (::stat(target.c_str(), &st) != 0) return fail(os_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
    return {};
  }
  return create_private_directories(base, missing);
}

}  // namespace oxtaven
