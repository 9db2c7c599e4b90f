#include "account/thread_history/thread_writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/descriptor_limit.h"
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

constexpr std::string_view kTooFewDescriptors = "可打开的文件数不足，账号未切换，请关闭部分程序后重试";
// Descriptors left for everything else while a batch of locks is held: the index and its
// journal files, one rollout file, a backup being written, folders, and the rest of the program.
constexpr std::size_t kReserve = 64;
// A history of up to this many threads, where the limit allows, is examined and changed in one
// batch: each thread is then found, opened and locked once, and its index rows commit in one
// short transaction (a few milliseconds even at this size).
constexpr std::size_t kMaxBatch = 4096;
// Eight descriptors: a lock and a rollout file for each of four threads.
constexpr std::size_t kMinBatch = 4;

}  // namespace

Result<std::size_t> lock_batch_size() {
  // A refused raise is no error here: the limit in force decides.
  (void)descriptor_limit::raise_soft_limit(RLIM_INFINITY);
  rlimit limits{};
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return fail(os_error_text(errno));
  auto open = descriptor_limit::open_count();
  if (!open) return fail(open.error());
  const rlim_t used = static_cast<rlim_t>(*open) + kReserve;
  const rlim_t room = limits.rlim_cur > used ? limits.rlim_cur - used : 0;
  // Each thread of a batch holds two: its writer lock and its rollout file.
  if (room / 2 < kMinBatch) return fail(std::string(kTooFewDescriptors));
  return static_cast<std::size_t>(std::min<rlim_t>(room / 2, kMaxBatch));
}

WriterLocks::~WriterLocks() {
  release();
  if (folder_ >= 0) ::close(folder_);
}

void WriterLocks::release() {
  kept_.clear();
  for (auto& [id, fd] : held_) ::close(fd);
  held_.clear();
}

void WriterLocks::keep(std::string_view thread_id, std::string_view file_key, RolloutFile file) {
  if (holds(thread_id)) kept_.insert_or_assign(std::string(file_key), std::move(file));
}

std::optional<RolloutFile> WriterLocks::take(std::string_view file_key) {
  auto found = kept_.find(std::string(file_key));
  if (found == kept_.end()) return std::nullopt;
  std::optional<RolloutFile> out(std::move(found->second));
  kept_.erase(found);
  return out;
}

Status WriterLocks::hold_in_batch(std::string_view thread_id) {
  if (full() && !holds(thread_id)) release();
  return hold(thread_id);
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
  int fd = ::openat(folder_, (id + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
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
