#include "platform/tcp_table_linux.h"

#include <arpa/inet.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::platform::tcp_table {
namespace {

// The tables hold one line per socket of the network namespace; a busy machine has thousands.
constexpr std::uint64_t kMaxTableBytes = 64u << 20;
constexpr std::string_view kListenState = "0A";
constexpr std::string_view kEstablishedState = "01";
constexpr std::string_view kSynReceivedState = "03";

template <class T>
bool parse_number(std::string_view text, T& out, int base) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints each 32-bit word
// of the address in this machine's byte order, so copying the words back gives network order.
bool parse_address(std::string_view field, bool v6, std::string& address, std::uint16_t& port) {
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

namespace {

// One parsed line of a table: sl, local, remote, state, queues, timer, retransmits, uid, timeout,
// inode.
struct Line {
  std::string local_address;
  std::uint16_t local_port = 0;
  std::string remote_address;
  std::uint16_t remote_port = 0;
  std::string_view state;
  uid_t uid = 0;
  std::uint64_t inode = 0;
};

std::optional<Line> parse_line(std::string_view text, bool v6) {
  auto f = fields_of(text);
  if (f.size() < 10) return std::nullopt;
  Line line;
  unsigned long uid = 0;
  if (!parse_address(f[1], v6, line.local_address, line.local_port) ||
      !parse_address(f[2], v6, line.remote_address, line.remote_port) || !parse_number(f[7], uid, 10) ||
      !parse_number(f[9], line.inode, 10))
    return std::nullopt;
  line.state = f[3];
  line.uid = static_cast<uid_t>(uid);
  return line;
}

// Calls `visit` with each socket line of `table` until it returns false.
Status each_line(const char* table, bool v6, const std::function<bool(const Line&)>& visit) {
  auto text = fs_ops::read_regular_file_bounded(table, kMaxTableBytes);
  if (!text) {
    if (text.error() == os_error_text(ENOENT)) return {};
    return fail(std::move(text.error()));
  }
  std::string_view rest = *text;
  bool header = true;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view raw = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (std::exchange(header, false)) continue;
    auto line = parse_line(raw, v6);
    if (line && !visit(*line)) break;
  }
  return {};
}

}  // namespace

Result<std::vector<Listener>> listeners(const char* table, bool v6, std::uint16_t port) {
  std::vector<Listener> found;
  auto read = each_line(table, v6, [&](const Line& line) {
    if (line.state == kListenState && line.local_port == port)
      found.push_back({line.local_address, line.local_port, line.uid, line.inode});
    return true;
  });
  if (!read) return fail(std::move(read.error()));
  return found;
}

Result<std::optional<ConnectionEnd>> connection_end(const char* table, bool v6, std::uint16_t local_port,
                                                    std::uint16_t remote_port) {
  std::optional<ConnectionEnd> found;
  auto read = each_line(table, v6, [&](const Line& line) {
    if ((line.state != kEstablishedState && line.state != kSynReceivedState) || line.local_port != local_port ||
        line.remote_port != remote_port)
      return true;
    found = ConnectionEnd{line.local_address, line.uid, line.inode};
    return false;
  });
  if (!read) return fail(std::move(read.error()));
  return found;
}

}  // namespace oxtaven::platform::tcp_table
