#include "base/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>

#include "base/auth_permissions.h"
#include "base/encoding.h"
#include "base/os_error.h"
#include "base/process.h"

namespace oxtaven {
namespace fs_ops {
namespace {

#ifdef OXTAVEN_TEST_HOOKS
std::mutex g_hook_mutex;
FaultHook g_hook;
#endif

// Returns the injected errno for `step`, or 0 in normal operation.
int injected(std::string_view step, const std::filesystem::path& path) {
#ifdef OXTAVEN_TEST_HOOKS
  FaultHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) return hook(step, path);
#else
  (void)step;
  (void)path;
#endif
  return 0;
}

}  // namespace

#ifdef OXTAVEN_TEST_HOOKS
FaultHook set_fault_hook(FaultHook hook) {
  std::lock_guard lock(g_hook_mutex);
  std::swap(g_hook, hook);
  return hook;
}
#endif

Status flush_fd(int fd) {
  if (int e = injected("flush", {})) return fail(os_error_text(e));
  for (;;) {
#ifdef __APPLE__
    int rc = ::fcntl(fd, F_FULLFSYNC);
#else
    int rc = ::fsync(fd);
#endif
    if (rc == 0) return {};
    if (errno == EINTR) continue;
    return fail(os_error_text(errno));
  }
}

Status flush_path(const std::filesystem::path& path) {
  if (int e = injected("flush_folder", path)) return fail(os_error_text(e));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  auto result = flush_fd(fd);
  ::close(fd);
  return result;
}

Status flush_parent(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return flush_path(parent.empty() ? std::filesystem::path(".") : parent);
}

Status rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int e = injected("rename", to)) return fail(os_error_text(e));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

namespace {

std::string too_large(std::uint64_t max_bytes) { return "file is larger than " + std::to_string(max_bytes) + " bytes"; }

}  // namespace

Result<std::string> read_regular_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(os_error_text(errno));
  process::OwnedFd owned(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(too_large(max_bytes));
  // The file may grow while it is read: the read stops one byte past the limit.
  const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, SIZE_MAX - 1));
  auto bytes = read_fd_up_to(fd, limit);
  if (bytes && bytes->size() > limit) return fail(too_large(max_bytes));
  return bytes;
}

Status rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int e = injected("rename", to)) return fail(os_error_text(e));
#ifdef __APPLE__
  int rc = ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL);
#else
  int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#endif
  if (rc != 0) return fail(os_error_text(errno));
  return {};
}

Status remove_all(const std::filesystem::path& path) {
  if (int e = injected("remove", path)) return fail(os_error_text(e));
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

Result<std::string> read_fd_up_to(int fd, std::size_t max_bytes) {
  std::string out;
  char buf[65536];
  while (out.size() <= max_bytes) {
    std::size_t want = std::min(sizeof buf, max_bytes + 1 - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<BoundedRead> read_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return BoundedRead{BoundedRead::Outcome::Missing, {}};
    return fail(os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return BoundedRead{BoundedRead::Outcome::TooLarge, {}};
  }
  // The size may change after the check: the read itself stops one byte past the limit.
  auto bytes = read_fd_up_to(fd, static_cast<std::size_t>(
                                     std::min<std::uint64_t>(max_bytes, std::numeric_limits<std::size_t>::max() - 1)));
  ::close(fd);
  if (!bytes) return fail(bytes.error());
  if (bytes->size() > max_bytes) return BoundedRead{BoundedRead::Outcome::TooLarge, {}};
  return BoundedRead{BoundedRead::Outcome::Read, std::move(*bytes)};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto read = read_file_bounded(path, std::numeric_limits<std::uint64_t>::max() - 1);
  if (!read) return fail(read.error());
  if (read->outcome == BoundedRead::Outcome::Missing) return fail(os_error_text(ENOENT));
  return std::move(read->bytes);
}

}  // namespace fs_ops

std::filesystem::path with_replaced_extension(const std::filesystem::path& target, std::string_view extension) {
  std::filesystem::path p = target;
  p.replace_extension(std::filesystem::path(std::string(extension)));
  return p;
}

namespace {

Status create_parent(const std::filesystem::path& target) {
  auto parent = target.parent_path();
  if (parent.empty()) return {};
  if (int e = fs_ops::injected("create_dirs", parent)) return fail(os_error_text(e));
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Fills the open `fd` of `path`, flushes and closes it. The descriptor is closed on every path;
// the file is left for the caller to remove on failure.
Status fill_flush_close(int fd, const connect::FileFill& fill, const std::filesystem::path& path) {
  auto close_with = [&](std::string text) -> Status {
    ::close(fd);
    return fail(std::move(text));
  };
  if (int e = fs_ops::injected("write", path)) return close_with(os_error_text(e));
  if (auto r = fill(fd); !r) return close_with(r.error());
  if (auto r = fs_ops::flush_fd(fd); !r) return close_with(r.error());
  if (int e = fs_ops::injected("close", path)) return close_with(os_error_text(e));
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

connect::FileFill filling_with(std::string_view bytes) {
  return [bytes](int fd) { return write_all(fd, bytes); };
}

// Fills, flushes and closes `tmp`, then renames it over `target`; removes `tmp` on any failure.
Status write_then_rename(const std::filesystem::path& tmp, const std::filesystem::path& target,
                         const connect::FileFill& fill, int open_flags, bool make_private, mode_t mode = 0666) {
  auto cleanup = [&](std::string text) -> Status {
    ::unlink(tmp.c_str());
    return fail(std::move(text));
  };
  if (int e = fs_ops::injected("open", tmp)) return fail(os_error_text(e));
  int fd = ::open(tmp.c_str(), open_flags | O_WRONLY | O_CREAT | O_CLOEXEC, make_private ? 0600 : mode);
  if (fd < 0) return fail(os_error_text(errno));
  auto close_and_cleanup = [&](std::string text) -> Status {
    ::close(fd);
    return cleanup(std::move(text));
  };
  if (make_private) {
    if (int e = fs_ops::injected("chmod", tmp)) return close_and_cleanup(os_error_text(e));
    if (::fchmod(fd, 0600) != 0) return close_and_cleanup(os_error_text(errno));
    if (auto r = auth_cache_permissions::protect(tmp); !r) return close_and_cleanup(r.error());
  }
  if (auto r = fill_flush_close(fd, fill, tmp); !r) return cleanup(r.error());
  if (auto r = fs_ops::rename(tmp, target); !r) return cleanup(r.error());
  return {};
}

}  // namespace

namespace fs_ops {

Status write_new_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  if (int e = injected("open", path)) return fail(os_error_text(e));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail(os_error_text(errno));
  if (auto r = fill_flush_close(fd, filling_with(bytes), path); !r) {
    ::unlink(path.c_str());
    return r;
  }
  return {};
}

}  // namespace fs_ops

namespace connect {

Status write_private_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return write_private_file_atomic_with(target, filling_with(bytes));
}

Status write_private_file_atomic_with(const std::filesystem::path& target, const FileFill& fill) {
  if (auto r = create_parent(target); !r) return r;
  auto tmp = with_replaced_extension(target, "oxtaven-tmp-" + std::to_string(::getpid()) + "-" + uuid_v4());
  // O_EXCL: the name is unique per write, so finding it already there means someone planted it.
  return write_then_rename(tmp, target, fill, O_EXCL, true);
}

}  // namespace connect

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
  if (auto r = create_parent(target); !r) return r;
  return write_then_rename(with_replaced_extension(target, "tmp"), target, filling_with(bytes), O_TRUNC, false,
                           static_cast<mode_t>(mode));
}

}  // namespace oxtaven
