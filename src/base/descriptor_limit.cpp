#include "base/descriptor_limit.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>

#include "base/os_error.h"

namespace oxtaven::descriptor_limit {

Result<Raised> raise_soft_limit(rlim_t wanted) {
  rlimit limits{};
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return fail(os_error_text(errno));
  Raised out{limits.rlim_cur, limits.rlim_cur};
  // RLIM_INFINITY is the largest rlim_t, so an unlimited hard limit never lowers the target.
  const rlim_t target = std::min(wanted, limits.rlim_max);
  if (limits.rlim_cur != RLIM_INFINITY && limits.rlim_cur < target) {
    limits.rlim_cur = target;
    if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) {
      const int refused = errno;
      const rlim_t fallback = std::min(kPortableMax, limits.rlim_max);
      if (fallback <= out.previous) return fail(os_error_text(refused));
      limits.rlim_cur = fallback;
      if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) return fail(os_error_text(errno));
    }
    out.current = limits.rlim_cur;
  }
  return out;
}

Result<std::size_t> open_count() {
  // /dev/fd lists the calling process's descriptors on macOS and Linux alike.
  DIR* dir = ::opendir("/dev/fd");
  if (dir == nullptr) return fail(os_error_text(errno));
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count > 0 ? count - 1 : 0;  // the listing's own descriptor
}

}  // namespace oxtaven::descriptor_limit
