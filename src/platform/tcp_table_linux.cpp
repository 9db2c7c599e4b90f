#include "platform/tcp_table_linux.h"

#include <arpa/inet.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::platform::tcp_table {
namespace {

// The tables hold one line per socket of the network namespace; a busy machine has thousands.
constexpr std::uint64_t kMaxTableBytes = 64u << 20;
constexpr std::string_view kListenState = "0A";

template <class T>
bool parse_number(std::string_view text, T& out, int base) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints each 32-bit word
// of the address in this machine's byte order, so copying the words back gives network order.
bool parse_local_address(std::string_view field, bool v6, std::string& address, std::uint16_t& port) {
  auto colon = field.find(':');
  if (colon == std::string_view::npos || !parse_number(field.substr(colon + 1), port, 16)) return false;
  std::string_view hex = field.substr(0, colon);
  const std::size_t words = v6 ? 4 : 1;
  if (hex.size() != words * 8) return false;
  std::array<std::uint32_t, 4> raw{};
  for (std::size_t i = 0; i < words; ++i) {
    if (!parse_number(hex.substr(i * 8, 8), raw[i], 16)) return false;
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

}  // namespace

Result<std::vector<Listener>> listeners(const char* table, bool v6, std::uint16_t port) {
  std::vector<Listener> found;
  auto text = fs_ops::read_regular_file_bounded(table, kMaxTableBytes);
  if (!text) {
    if (text.error() == os_error_text(ENOENT)) return found;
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
    Listener listener;
    unsigned long uid = 0;
    if (!parse_local_address(f[1], v6, listener.address, listener.port) || listener.port != port) continue;
    if (!parse_number(f[7], uid, 10) || !parse_number(f[9], listener.inode, 10)) continue;
    listener.uid = static_cast<uid_t>(uid);
    found.push_back(std::move(listener));
  }
  return found;
}

}  // namespace oxtaven::platform::tcp_table
