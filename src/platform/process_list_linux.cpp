// The process list from /proc.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string_view>

#include "base/os_error.h"
#include "platform/process_list.h"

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

std::optional<std::string> read_exe_link(pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string buffer(4096, '\0');
  while (true) {
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  if (buffer.empty() || std::string_view(buffer).ends_with(kDeletedSuffix)) return std::nullopt;
  return buffer;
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
  // glibc's opendir opens the folder close-on-exec.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return fail(os_error_text(errno));
  std::vector<ProcessEntry> entries;
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(os_error_text(errno));
      break;
    }
    auto pid = pid_from_name(entry->d_name);
    if (!pid) continue;
    if (auto exe = user_process_executable(*pid)) entries.push_back({*pid, std::move(*exe)});
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return entries;
}

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text(ec));
  return path;
}

}  // namespace oxtaven::platform
