// Listening sockets from the kernel's socket tables (/proc/net/tcp, /proc/net/tcp6) and their
// holders from the descriptor links under /proc/<pid>/fd.
#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "base/files.h"
#include "base/os_error.h"
#include "platform/listening_sockets.h"
#include "platform/process_list.h"

namespace oxtaven::platform {

namespace {

// The tables hold one line per socket of the network namespace; a busy machine has thousands.
constexpr std::uint64_t kMaxTableBytes = 64u << 20;
constexpr std::string_view kListenState = "0A";

template <class T>
bool parse_hex(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints each 32-bit word
// of the address in this machine's byte order, so copying the words back gives network order.
bool parse_local_address(std::string_view field, bool v6, std::string& address, std::uint16_t& port) {
  auto colon = field.find(':');
  if (colon == std::string_view::npos || !parse_hex(field.substr(colon + 1), port)) return false;
  std::string_view hex = field.substr(0, colon);
  const std::size_t words = v6 ? 4 : 1;
  if (hex.size() != words * 8) return false;
  std::array<std::uint32_t, 4> raw{};
  for (std::size_t i = 0; i < words; ++i) {
    if (!parse_hex(hex.substr(i * 8, 8), raw[i])) return false;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(v6 ? AF_INET6 : AF_INET, raw.data(), text, sizeof text) == nullptr) return false;
  address = text;
  return true;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Listening sockets on `port` from one table, keyed by inode.
Status read_table(const char* table, bool v6, std::uint16_t port, std::map<std::uint64_t, std::string>& found) {
  auto text = fs_ops::read_regular_file_bounded(table, kMaxTableBytes);
  if (!text) {
    // A kernel without IPv6 has no tcp6 table.
    if (v6 && text.error() == os_error_text(ENOENT)) return {};
    return fail(std::move(text.error()));
  }
  std::string_view rest = *text;
  bool header = true;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (std::exchange(header, false)) continue;
    auto f = fields_of(line);
    // sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode
    if (f.size() < 10 || f[3] != kListenState) continue;
    std::string address;
    std::uint16_t local_port = 0;
    std::uint64_t inode = 0;
    if (!parse_local_address(f[1], v6, address, local_port) || local_port != port) continue;
    auto [end, ec] = std::from_chars(f[9].data(), f[9].data() + f[9].size(), inode);
    if (ec != std::errc() || inode == 0) continue;
    found.emplace(inode, std::move(address));
  }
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
