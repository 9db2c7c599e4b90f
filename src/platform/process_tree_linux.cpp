// Parent links from /proc/<pid>/stat; orphans adopted through PR_SET_CHILD_SUBREAPER.
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "platform/process_tree.h"

namespace oxtaven::platform {

namespace {

std::optional<pid_t> pid_from_name(std::string_view name) {
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The stat line is short (the command name is capped at 16 bytes); one bounded read takes it whole.
std::optional<std::string> read_stat(pid_t pid) {
  const std::string file = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string buffer(1024, '\0');
  ssize_t n;
  do {
    n = ::read(fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

// Fields after the command name, which may itself hold blanks and parentheses: state (3),
// ppid (4), pgrp (5), session (6), ..., starttime (22).
std::optional<ProcessLink> parse_stat(pid_t pid, std::string_view line) {
  const auto close = line.rfind(") ");
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(close + 2);
  ProcessLink link;
  link.pid = pid;
  int field = 3;
  while (!rest.empty() && field <= 22) {
    const auto blank = rest.find(' ');
    const std::string_view value = rest.substr(0, blank);
    auto number = [&](auto& out) {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
      return ec == std::errc() && end == value.data() + value.size();
    };
    if (field == 3) link.zombie = value == "Z";
    if (field == 4 && !number(link.parent)) return std::nullopt;
    if (field == 5 && !number(link.group)) return std::nullopt;
    if (field == 6 && !number(link.session)) return std::nullopt;
    if (field == 22) {
      if (!number(link.started)) return std::nullopt;
      return link;
    }
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
    ++field;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProcessLink> process_link(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto line = read_stat(pid);
  if (!line) return std::nullopt;
  return parse_stat(pid, *line);
}

Result<std::vector<ProcessLink>> process_links() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return fail(os_error_text(errno));
  std::vector<ProcessLink> links;
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(os_error_text(errno));
      return links;
    }
    if (auto pid = pid_from_name(entry->d_name)) {
      if (auto link = process_link(*pid)) links.push_back(*link);
    }
  }
}

bool become_orphan_keeper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

}  // namespace oxtaven::platform
