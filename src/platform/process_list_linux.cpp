// The process list from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string_view>

#include "base/os_error.h"
#include "base/path_inside.h"
#include "platform/process_list.h"
#include "platform/run_permission_linux.h"

namespace oxtaven::platform {

namespace {

// The kernel marks the link of an unlinked executable with this suffix.
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::optional<pid_t> pid_from_name(std::string_view name) {
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// `denied` (when given) tells whether the system refused to show the link.
std::optional<std::string> read_exe_link(pid_t pid, bool* denied = nullptr) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string buffer(4096, '\0');
  while (true) {
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      if (denied) *denied = errno == EACCES || errno == EPERM;
      return std::nullopt;
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  if (buffer.empty() || std::string_view(buffer).ends_with(kDeletedSuffix)) return std::nullopt;
  return buffer;
}

std::optional<uid_t> owner_of(pid_t pid) {
  struct stat st{};
  std::string dir = "/proc/" + std::to_string(pid);
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

// The first argument of a process; bounded, as any user may start a process with a huge argument.
std::optional<std::string> first_argument(pid_t pid) {
  std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
  int fd = ::open(cmdline.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string buffer(8192, '\0');
  ssize_t n = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  auto end = buffer.find('\0');
  if (end == std::string::npos) return std::nullopt;
  buffer.resize(end);
  return buffer;
}

// What another user's process whose executable link is kept from us runs from inside `folder`,
// told from facts its owner cannot forge. Its first argument is only a name it chose, possibly
// for a bundle in a folder it cannot even enter, so it counts only as a file inside `folder` that
// the process's own ids could run. The name must lie inside `folder` as written, in normal form,
// before anything on the disk is looked at, so a name pointing into a folder the other user
// controls (a slow file system, a planted link) is never read.
std::optional<std::string> vouched_executable(pid_t pid, const std::filesystem::path& folder) {
  auto named = first_argument(pid);
  if (!named) return std::nullopt;
  const std::filesystem::path path(*named);
  if (!path.is_absolute() || path.lexically_normal() != path || !path_lies_inside(path, folder)) return std::nullopt;
  auto identity = linux_detail::process_identity(pid);
  if (!identity) return std::nullopt;
  auto runnable = linux_detail::runnable_by(*identity, path);
  if (!runnable || !path_lies_inside(*runnable, folder)) return std::nullopt;
  return runnable->native();
}

template <class Visit>
Status for_each_pid(Visit visit) {
  // glibc's opendir opens the folder close-on-exec.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return fail(os_error_text(errno));
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(os_error_text(errno));
      return {};
    }
    if (auto pid = pid_from_name(entry->d_name)) visit(*pid);
  }
}

}  // namespace

bool is_current_user_process(pid_t pid) {
  if (pid <= 0) return false;
  struct stat st{};
  std::string dir = "/proc/" + std::to_string(pid);
  return ::stat(dir.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

std::optional<std::string> user_process_executable(pid_t pid) {
  if (!is_current_user_process(pid)) return std::nullopt;
  auto exe = read_exe_link(pid);
  // The pid may have been reused between the two reads; only report a path of our own user's.
  if (!exe || !is_current_user_process(pid)) return std::nullopt;
  return exe;
}

Result<std::vector<ProcessEntry>> list_user_processes() {
  std::vector<ProcessEntry> entries;
  auto listed = for_each_pid([&](pid_t pid) {
    if (auto exe = user_process_executable(pid)) entries.push_back({pid, std::move(*exe)});
  });
  if (!listed) return fail(std::move(listed.error()));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return entries;
}

std::optional<OwnedProcess> any_process(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto owner = owner_of(pid);
  if (!owner) return std::nullopt;
  auto exe = read_exe_link(pid);
  // The pid may have been reused between the reads: keep only an entry whose owner held.
  if (!exe || owner_of(pid) != owner) return std::nullopt;
  return OwnedProcess{pid, *owner, std::move(*exe)};
}

Result<std::vector<OwnedProcess>> list_processes_inside(const std::filesystem::path& folder) {
  std::vector<OwnedProcess> entries;
  auto listed = for_each_pid([&](pid_t pid) {
    auto owner = owner_of(pid);
    if (!owner) return;
    bool denied = false;
    auto exe = read_exe_link(pid, &denied);
    if (exe && !path_lies_inside(std::filesystem::path(*exe), folder)) return;
    if (!exe && denied && *owner != ::geteuid()) exe = vouched_executable(pid, folder);
    // The pid may have been reused between the reads: keep only an entry whose owner held.
    if (exe && owner_of(pid) == owner) entries.push_back({pid, *owner, std::move(*exe)});
  });
  if (!listed) return fail(std::move(listed.error()));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return entries;
}

Status visit_paths_in_use(const std::function<void(const std::filesystem::path&)>& visit) {
  auto visit_link = [&](const std::string& link) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(link, ec).native();
    if (ec || !target.starts_with('/')) return;  // unreadable, or a pipe, socket or other non-file
    if (target.ends_with(kDeletedSuffix)) target.resize(target.size() - kDeletedSuffix.size());
    visit(std::filesystem::path(std::move(target)));
  };
  return for_each_pid([&](pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    visit_link(dir + "/cwd");
    visit_link(dir + "/exe");
    std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir((dir + "/fd").c_str()), ::closedir);
    if (!fds) return;
    while (dirent* entry = ::readdir(fds.get())) {
      if (entry->d_name[0] != '.') visit_link(dir + "/fd/" + entry->d_name);
    }
  });
}

bool process_exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text(ec));
  return path;
}

}  // namespace oxtaven::platform
