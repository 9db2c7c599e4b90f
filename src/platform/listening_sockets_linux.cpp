// Listening and connected sockets from the kernel's socket tables (/proc/net/tcp, /proc/net/tcp6)
// and their holders from the descriptor links under /proc/<pid>/fd.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <utility>
#include <set>
#include <string_view>

#include "base/os_error.h"
#include "platform/listening_sockets.h"
#include "platform/process_list.h"
#include "platform/sock_diag_linux.h"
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
template <class Wanted>
std::vector<std::uint64_t> held_sockets(pid_t pid, const Wanted& wanted) {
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

Result<std::vector<ListenerEntry>> tcp_listener_entries(std::uint16_t port) {
  std::map<std::uint64_t, uid_t> sockets;
  for (auto [table, v6] : {std::pair{"/proc/net/tcp", false}, std::pair{"/proc/net/tcp6", true}}) {
    auto listeners = tcp_table::listeners(table, v6, port);
    if (!listeners) return fail(std::move(listeners.error()));
    for (const auto& listener : *listeners)
      if (listener.inode != 0) sockets.emplace(listener.inode, listener.uid);
  }
  std::vector<ListenerEntry> out;
  for (const auto& [inode, uid] : sockets) out.push_back({inode, uid});
  return out;
}

Result<std::optional<PeerSocket>> tcp_peer(int fd) {
  sockaddr_in near{}, far{};
  socklen_t near_len = sizeof near, far_len = sizeof far;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&near), &near_len) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&far), &far_len) != 0)
    return fail(os_error_text(errno));
  if (near.sin_family != AF_INET || far.sin_family != AF_INET) return fail(os_error_text(EAFNOSUPPORT));
  // The far end is looked up by its exact addresses first: the window asks this between its
  // connect and its request, and a read of the whole table can outlast the worker's patience.
  // A connection still in its handshake queue is listed without its owner there, so that one
  // (and a kernel without socket diagnostics) is looked up in the table.
  if (auto found = sock_diag::lookup(far, near); found) {
    if (!*found) return std::optional<PeerSocket>();
    if ((*found)->state == TCP_ESTABLISHED) return std::optional<PeerSocket>(PeerSocket{(*found)->uid, (*found)->inode});
    if ((*found)->state != TCP_SYN_RECV) return std::optional<PeerSocket>();
  }
  // The far end is listed with its own port as the local one and ours as the remote one.
  auto end = tcp_table::connection_end("/proc/net/tcp", false, ntohs(far.sin_port), ntohs(near.sin_port));
  if (!end) return fail(std::move(end.error()));
  if (!*end) return std::optional<PeerSocket>();
  return std::optional<PeerSocket>(PeerSocket{(*end)->uid, (*end)->inode});
}

Result<std::optional<ListenerEntry>> tcp_loopback_listener(std::uint16_t port) {
  sockaddr_in local{}, nobody{};
  local.sin_family = nobody.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(port);
  auto found = sock_diag::lookup(local, nobody);
  if (!found) return fail(std::move(found.error()));
  if (!*found || (*found)->state != TCP_LISTEN) return std::optional<ListenerEntry>();
  return std::optional<ListenerEntry>(ListenerEntry{(*found)->inode, (*found)->uid});
}

bool user_process_holds_socket(pid_t pid, std::uint64_t inode) {
  if (inode == 0 || !is_current_user_process(pid)) return false;
  const std::set<std::uint64_t> wanted{inode};
  return !held_sockets(pid, wanted).empty();
}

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
  for (auto& [inode, address] : sockets) out.push_back({std::move(address), inode, std::move(owners[inode])});
  return out;
}

}  // namespace oxtaven::platform
