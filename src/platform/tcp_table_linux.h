#pragma once
// Sockets of the kernel's TCP tables (/proc/net/tcp and /proc/net/tcp6): the listening ones, and
// one connection's end.
#include <sys/types.h>

#include <cstdint>
#include <optional>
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

// The socket of a connection in progress or established (the SYN_RECV and ESTABLISHED states)
// whose local port is `local_port` and whose remote port is `remote_port`, at any address. Its
// inode is 0 while it waits in its listener's queue, not yet accepted. Nothing when no such
// socket is listed. Errors: as listeners().
struct ConnectionEnd {
  std::string address;  // the local address
  uid_t uid = 0;
  std::uint64_t inode = 0;
};
Result<std::optional<ConnectionEnd>> connection_end(const char* table, bool v6, std::uint16_t local_port,
                                                    std::uint16_t remote_port);

}  // namespace oxtaven::platform::tcp_table
