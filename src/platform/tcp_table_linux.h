#pragma once
// The listening sockets of the kernel's TCP tables (/proc/net/tcp and /proc/net/tcp6).
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace oxtaven::platform::tcp_table {

struct Listener {
  std::string address;  // as inet_ntop prints it: "127.0.0.1", "::"
  std::uint16_t port = 0;
  uid_t uid = 0;
  std::uint64_t inode = 0;
};

// The sockets in the listening state on `port` in one table. A table that is missing (a kernel
// without IPv6 has no tcp6) gives none. Errors: the system's error text; a table over 64 MiB.
Result<std::vector<Listener>> listeners(const char* table, bool v6, std::uint16_t port);

}  // namespace oxtaven::platform::tcp_table
