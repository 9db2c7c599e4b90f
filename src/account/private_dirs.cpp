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

}  // namespace oxtaven
