#pragma once
// Ends what a test started from a fixture folder: every process whose executable lies under the
// folder, also one whose file has been deleted since (the kernel then shows its path with
// " (deleted)"), which the program's own force quit rightly no longer sees. Header-only, so that
// header-only fixtures can use it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/path_inside.h"

namespace oxtaven::testing {

// Processes end while they are read: every read here treats a vanished process, or a read that
// fails half-way, as "nothing there" and never throws.

// The numeric entries of /proc, read without throwing when one vanishes under the iteration.
inline std::vector<pid_t> proc_pids() {
  std::vector<pid_t> pids;
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec), end;
  while (!ec && it != end) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.size() < 10 && name.find_first_not_of("0123456789") == std::string::npos)
      pids.push_back(static_cast<pid_t>(std::stol(name)));
    it.increment(ec);
  }
  return pids;
}

// At most `limit` bytes of a /proc file; empty when it cannot be read.
inline std::string read_proc_file(pid_t pid, const char* file, std::size_t limit = 1u << 20) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[8192];
  while (text.size() < limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The ids of the processes running from under `folder`.
inline std::vector<pid_t> processes_under(const std::filesystem::path& folder) {
  constexpr std::string_view kDeleted = " (deleted)";
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(folder, ec);
  if (ec) resolved = folder;
  std::vector<pid_t> found;
  for (pid_t pid : proc_pids()) {
    std::error_code read;
    std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", read).native();
    if (read) continue;
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    if (path_lies_inside(exe, resolved)) found.push_back(pid);
  }
  return found;
}

// The ids of the processes but this one whose command line or environment holds `marker` (a
// folder only one test uses, say), zombies left out: what is left of a run that started them.
inline std::vector<pid_t> processes_marked(std::string_view marker) {
  std::vector<pid_t> found;
  for (pid_t pid : proc_pids()) {
    if (pid == ::getpid()) continue;
    const std::string stat = read_proc_file(pid, "stat");
    const auto state_at = stat.rfind(") ");
    if (state_at == std::string::npos || stat.substr(state_at + 2, 1) == "Z") continue;
    if (read_proc_file(pid, "cmdline").find(marker) != std::string::npos ||
        read_proc_file(pid, "environ").find(marker) != std::string::npos)
      found.push_back(pid);
  }
  return found;
}

// Those of them whose command name is `comm` (a command a run started, say).
inline std::vector<pid_t> processes_marked(std::string_view marker, std::string_view comm) {
  std::vector<pid_t> found;
  for (pid_t pid : processes_marked(marker)) {
    if (read_proc_file(pid, "comm") == std::string(comm) + "\n") found.push_back(pid);
  }
  return found;
}

// Waits up to `limit` for no process to hold `marker`; those still holding it at the end.
inline std::vector<pid_t> marked_after(std::string_view marker, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto found = processes_marked(marker);
    if (found.empty() || std::chrono::steady_clock::now() >= until) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// SIGKILL to every process holding `marker`, so that one failed round does not fail the next.
inline void end_processes_marked(std::string_view marker) {
  for (int pass = 0; pass < 100; ++pass) {
    auto found = processes_marked(marker);
    if (found.empty()) return;
    for (pid_t pid : found) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// SIGKILL to each of them, pass after pass, until none is left (at most about 10 seconds).
inline void end_processes_under(const std::filesystem::path& folder) {
  for (int pass = 0; pass < 200; ++pass) {
    auto found = processes_under(folder);
    if (found.empty()) return;
    for (pid_t pid : found) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace oxtaven::testing
