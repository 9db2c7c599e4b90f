#include "platform/listening_socket.h"

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace oxtaven::platform {
namespace {

// The kernel's table lists one socket a line; a machine with a great many sockets still gives a
// bounded amount of text to scan.
constexpr std::size_t kMaxTableBytes = 64u << 20;
constexpr std::string_view kListen = "0A";
constexpr std::string_view kLoopbackHex = "0100007F";  // 127.0.0.1, host byte order (little endian)
constexpr std::string_view kAnyHex = "00000000";

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::optional<uid_t> loopback_listener_owner(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp", std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::size_t total = 0;
  bool header = true;
  while (std::getline(in, line)) {
    total += line.size() + 1;
    if (total > kMaxTableBytes) return std::nullopt;
    if (header) {
      header = false;
      continue;
    }
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
    auto f = fields(line);
    if (f.size() < 8 || f[3] != kListen) continue;
    auto local = f[1];
    auto colon = local.find(':');
    if (colon != 8) continue;
    unsigned entry_port = 0;
    auto port_hex = local.substr(colon + 1);
    auto [p, ec] = std::from_chars(port_hex.data(), port_hex.data() + port_hex.size(), entry_port, 16);
    if (ec != std::errc() || p != port_hex.data() + port_hex.size() || entry_port != port) continue;
    auto addr = local.substr(0, colon);
    if (addr != kLoopbackHex && addr != kAnyHex) continue;
    unsigned long uid = 0;
    auto [q, ec2] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid, 10);
    if (ec2 != std::errc() || q != f[7].data() + f[7].size()) continue;
    return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace oxtaven::platform
