#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_test_hooks.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutsideHome = "会话文件位于当前数据目录之外，账号未切换";
constexpr std::string_view kInUse = "会话仍在被其他程序使用，请退出后重试切换";
constexpr std::string_view kBadHeader = "会话头不完整或超出支持范围，原始数据已保留";
constexpr std::size_t kReadChunk = 8192;

// True when `path` begins, component by component, with `base`.
bool starts_with_components(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p)
    if (p == path.end() || *p != *b) return false;
  return true;
}

FileIdentity identity_of(const struct stat& st) {
  // The device number is widened from the system's (possibly signed) type.
  return {static_cast<std::uint64_t>(static_cast<std::int64_t>(st.st_dev)), static_cast<std::uint64_t>(st.st_ino)};
}

// One pread(2) at `offset`, retried while interrupted. Headers are read and written at fixed
// offsets, which saves a seek per call on paths that run once per thread of a history.
Result<std::size_t> read_some_at(int fd, char* buf, std::size_t size, std::uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd, buf, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

// `path` as it stands when it lies under `resolved_home` through plain folders to a file that is
// no link, with no "." or ".." on the way: then it already is its canonical form. One lstat per
// component behind the home costs a fraction of fs::canonical's walk from the root, and a
// migration checks every thread's path twice. Anything else (nothing, when this gives none) takes
// the full resolution.
std::optional<ValidatedPath> resolve_plain(const fs::path& resolved_home, const fs::path& path) {
  if (!path.is_absolute() || !starts_with_components(path, resolved_home)) return std::nullopt;
  auto part = path.begin();
  for (auto b = resolved_home.begin(); b != resolved_home.end(); ++b) ++part;
  if (part == path.end()) return std::nullopt;
  fs::path current = resolved_home;
  struct stat st {};
  for (; part != path.end(); ++part) {
    if (part->empty() || *part == "." || *part == "..") return std::nullopt;
    current /= *part;
    if (::lstat(current.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
  }
  return ValidatedPath{std::move(current), identity_of(st)};
}

Result<ValidatedPath> resolve_fully(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return fail(os_error_text(ec));
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return fail(os_error_text(errno));
  return ValidatedPath{std::move(resolved), identity_of(st)};
}

}  // namespace

Result<ValidatedPath> validate_path(const fs::path& resolved_home, const fs::path& path) {
  auto plain = resolve_plain(resolved_home, path);
  auto resolved = plain ? Result<ValidatedPath>(std::move(*plain)) : resolve_fully(path);
  if (!resolved) return resolved;
  if (!starts_with_components(resolved->path, resolved_home / "sessions") &&
      !starts_with_components(resolved->path, resolved_home / "archived_sessions"))
    return fail(std::string(kOutsideHome));
  return resolved;
}

RolloutFile& RolloutFile::operator=(RolloutFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    locked_length_ = other.locked_length_;
    other.fd_ = -1;
  }
  return *this;
}

RolloutFile::~RolloutFile() { close(); }

void RolloutFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<RolloutFile> locked_file(const ValidatedPath& path) {
  // No final link is followed, so the file opened is the one whose resolved path was checked.
  int fd = ::open(path.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(os_error_text(errno));
  RolloutFile file(fd);
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(std::string(kInUse));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (identity_of(st) != path.identity) return fail(std::string(kInUse));
  file.locked_length_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

Result<std::string> read_header(const RolloutFile& file) { return read_first_line(file.fd()); }

Result<std::string> read_first_line(int fd) {
  constexpr std::size_t limit = kMaxHeaderBytes + 1;
  std::string line;
  char buf[kReadChunk];
  while (line.size() < limit) {
    auto n = read_some_at(fd, buf, std::min(kReadChunk, limit - line.size()), line.size());
    if (!n) return fail(n.error());
    if (*n == 0) break;
    const char* lf = static_cast<const char*>(std::memchr(buf, '\n', *n));
    line.append(buf, lf ? static_cast<std::size_t>(lf - buf) + 1 : *n);
    if (lf) break;
  }
  if (line.empty() || line.size() > kMaxHeaderBytes || line.back() != '\n') return fail(std::string(kBadHeader));
  return line;
}

Status write_header(const RolloutFile& file, std::string_view bytes, Flush flush) {
  if (auto r = write_at(file.fd(), bytes, 0); !r) return r;
  if (flush == Flush::kByCaller) return {};
  return fs_ops::flush_fd(file.fd());
}

Status write_content(const RolloutFile& file, const Bytes& bytes, Flush flush) {
  auto before = file_length(file);
  if (!before) return fail(before.error());
  test_hooks::cutting_write(file.fd(), bytes);
  if (auto r = bytes.write_to(file.fd(), 0); !r) return r;
  // A file system may carry a shorter length to the disk before pages it overwrote in place: the
  // pages are flushed first, so a power loss never leaves the new length over old bytes.
  if (*before > bytes.size())
    if (auto r = fs_ops::flush_fd(file.fd()); !r) return r;
  if (::ftruncate(file.fd(), static_cast<off_t>(bytes.size())) != 0) return fail(os_error_text(errno));
  if (flush == Flush::kByCaller) return {};
  return fs_ops::flush_fd(file.fd());
}

Result<FileIdentity> file_identity(const RolloutFile& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return fail(os_error_text(errno));
  return identity_of(st);
}

bool names_file(const fs::path& path, const FileIdentity& identity) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && identity_of(st) == identity;
}

Result<std::uint64_t> file_length(const RolloutFile& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return fail(os_error_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace oxtaven::thread_provider
