// Listening sockets from the kernel's socket tables (/proc/net/tcp, /proc/net/tcp6) and their
// holders from the descriptor links under /proc/<pid>/fd.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <string_view>

#include "platform/listening_sockets.h"
#include "platform/process_list.h"
#include "platform/tcp_table_linux.h"

namespace oxtaven::platform {

namespace {

// Listening sockets on `port` from one table, keyed by inode.
Status read_table(const char* table, bool v6, std::uint16_t port, std::map<std::uint64_t, std::string>& found) {
  auto listeners = tcp_table::listeners(table, v6, port);
  if (!listeners) return fail(std::move(listeners.error()));
  for (auto& listener : *listeners)
    if (listener.inode != 0) found.emplace(listener.inode, std::move(listener.address));
  return {};
}

std::optional<std::uint64_t> socket_inode(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!link.starts_with(kPrefix) || !link.ends_with(']')) return std::nullopt;
  link = link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
  std::uint64_t inode = 0;
  auto [end, ec] = std::from_chars(link.data(), link.data() + link.size(), inode);
  if (ec != std::errc() || end != link.data() + link.size()) return std::nullopt;
  return inode;
}

// The inodes among `wanted` that `pid` holds open.
std::vector<std::uint64_t> held_sockets(pid_t pid, const std::map<std::uint64_t, std::string>& wanted) {
  std::vector<std::uint64_t> held;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return held;
  char link[64];
  while (dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    ssize_t n = ::readlinkat(::dirfd(dir.get()), entry->d_name, link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) continue;
    auto inode = socket_inode(std::string_view(link, static_cast<std::size_t>(n)));
    if (inode && wanted.contains(*inode)) held.push_back(*inode);
  }
  return held;
}

}  // namespace

Result<std::vector<ListeningSocket>> tcp_listeners(std::uint16_t port) {
  std::map<std::uint64_t, std::string> sockets;
  if (auto read = read_table("/proc/net/tcp", false, port, sockets); !read) return fail(std::move(read.error()));
  if (auto read = read_table("/proc/net/tcp6", true, port, sockets); !read) return fail(std::move(read.error()));
  std::map<std::uint64_t, std::vector<pid_t>> owners;
  if (!sockets.empty()) {
    auto processes = list_user_processes();
    if (!processes) return fail(std::move(processes.error()));
    for (const auto& process : *processes) {
      for (auto inode : held_sockets(process.pid, sockets)) owners[inode].push_back(process.pid);
    }
  }
  std::vector<ListeningSocket> out;
  for (auto& [inode, address] : sockets) out.push_back({std::move(address), std::move(owners[inode])});
  return out;
}

}  // namespace oxtaven::platform
