#include "account/thread_writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"

namespace oxtaven::thread_provider {

namespace {

constexpr std::string_view kInUse = "会话仍在被其他程序使用，请退出后重试切换";
constexpr std::string_view kBadId = "会话编号无效，已停止切换";
constexpr std::size_t kMaxIdBytes = 200;

// The id becomes a file name: it must not name another place.
bool plain_name(std::string_view id) {
  return !id.empty() && id.size() <= kMaxIdBytes && id != "." && id != ".." &&
         id.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// A migration holds one lock per thread; lift the soft descriptor limit to the hard one when a
// large history reaches it.
bool raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int open_lock_file(int folder, const std::string& name) {
  for (bool retried = false;; retried = true) {
    int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EMFILE || retried || !raise_descriptor_limit()) return fd;
  }
}

}  // namespace

WriterLocks::~WriterLocks() {
  for (auto& [id, fd] : held_) ::close(fd);
  if (folder_ >= 0) ::close(folder_);
}

Status WriterLocks::open_folder() {
  int home = ::open(home_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0) return fail(os_error_text(errno));
  const std::string name(kWriterLockFolder);
  if (::mkdirat(home, name.c_str(), 0777) != 0 && errno != EEXIST) {
    int e = errno;
    ::close(home);
    return fail(os_error_text(e));
  }
  folder_ = ::openat(home, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int e = errno;
  ::close(home);
  if (folder_ < 0) return fail(os_error_text(e));
  return {};
}

Status WriterLocks::hold(std::string_view thread_id) {
  if (!plain_name(thread_id)) return fail(std::string(kBadId));
  std::string id(thread_id);
  if (held_.contains(id)) return {};
  if (folder_ < 0)
    if (auto r = open_folder(); !r) return r;
  int fd = open_lock_file(folder_, id + ".lock");
  if (fd < 0) return fail(os_error_text(errno));
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int e = errno;
    ::close(fd);
    return fail(e == EWOULDBLOCK ? std::string(kInUse) : os_error_text(e));
  }
  held_.emplace(std::move(id), fd);
  return {};
}

}  // namespace oxtaven::thread_provider
