#include "locale_proxy/served_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/files.h"
#include "base/process.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

#ifdef __APPLE__
const timespec& modified(const struct stat& st) { return st.st_mtimespec; }
const timespec& changed(const struct stat& st) { return st.st_ctimespec; }
#else
const timespec& modified(const struct stat& st) { return st.st_mtim; }
const timespec& changed(const struct stat& st) { return st.st_ctim; }
#endif

std::chrono::nanoseconds since_epoch(const timespec& t) {
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// True when both of the file's times lie more than `settle` in the past.
bool changed_before(const struct stat& st, std::chrono::seconds settle) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  auto before = since_epoch(now) - settle;
  return since_epoch(changed(st)) < before && since_epoch(modified(st)) < before;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         same_time(modified(a), modified(b)) && same_time(changed(a), changed(b));
}

}  // namespace

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                             struct stat* identity) {
  process::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(max_bytes)) {
    return std::nullopt;
  }
  // A short read of a regular file is its end, so the file as fstat saw it takes one read; only
  // a file that grew since needs more.
  auto size = static_cast<std::size_t>(st.st_size);
  std::string bytes(size + 1, '\0');
  ssize_t n;
  do {
    n = ::read(fd.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(n));
  if (bytes.size() > size) {
    if (bytes.size() > max_bytes) return std::nullopt;
    auto rest = fs_ops::read_fd_up_to(fd.get(), max_bytes - bytes.size());
    if (!rest) return std::nullopt;
    bytes += *rest;
    if (bytes.size() > max_bytes) return std::nullopt;  // grew while we read it
  }
  if (identity) *identity = st;
  return bytes;
}

std::optional<std::string> ServedFiles::read(const std::filesystem::path& path) {
  const std::string& name = path.native();
  auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.path == name; });
  if (it != kept_.end()) {
    auto now = std::chrono::steady_clock::now();
    if (now - it->checked < limits_.recheck) return it->bytes;
    struct stat current {};
    if (::lstat(name.c_str(), &current) == 0 && same_file(current, it->identity)) {
      it->checked = now;
      return it->bytes;
    }
    forget(static_cast<std::size_t>(it - kept_.begin()));
  }
  struct stat identity {};
  auto bytes = read_regular_file(path, max_file_bytes_, &identity);
  if (bytes && changed_before(identity, limits_.settle)) keep(name, identity, *bytes);
  return bytes;
}

void ServedFiles::forget(std::size_t index) {
  kept_bytes_ -= kept_[index].bytes.size();
  kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ServedFiles::keep(std::string path, const struct stat& identity, const std::string& bytes) {
  if (limits_.files == 0 || bytes.size() > limits_.bytes) return;
  while (!kept_.empty() && (kept_.size() >= limits_.files || kept_bytes_ + bytes.size() > limits_.bytes)) forget(0);
  kept_.push_back({std::move(path), identity, bytes, std::chrono::steady_clock::now()});
  kept_bytes_ += bytes.size();
}

}  // namespace oxtaven::macos_proxy_runtime
