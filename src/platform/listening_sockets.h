#pragma once
// The TCP sockets listening on one port of this machine, or answering one connection, and the
// processes that hold them, so a caller can tell who would read what it sends before it sends it.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace oxtaven::platform {

struct ListeningSocket {
  std::string local_address;  // "127.0.0.1", "0.0.0.0", "::1", "::", ...
  std::uint64_t inode = 0;
  // The current-user processes holding the socket, ascending. Empty when none could be found: the
  // socket belongs to another user, or its holder is gone.
  std::vector<pid_t> owners;
};

// Every IPv4 and IPv6 TCP socket in the listening state on `port`, whatever its local address.
// Errors: the socket tables cannot be read (the system's error text).
Result<std::vector<ListeningSocket>> tcp_listeners(std::uint16_t port);
// The same sockets as the table lists them, by ascending inode, without looking for their
// holders: cheap enough to run while a crowd of connections fills the table, where a walk of
// every process's descriptors is not.
struct ListenerEntry {
  std::uint64_t inode = 0;
  uid_t uid = 0;  // its owner
  bool operator==(const ListenerEntry&) const = default;
};
Result<std::vector<ListenerEntry>> tcp_listener_entries(std::uint16_t port);

// The listener that takes a new connection to 127.0.0.1:`port` now, when there is one. Errors:
// the kernel's socket diagnostics cannot be asked (the system's error text).
Result<std::optional<ListenerEntry>> tcp_loopback_listener(std::uint16_t port);

// The far end of `fd`, a connected IPv4 TCP socket to a port of this machine, as the kernel's
// table shows it: the socket that reads what is sent on `fd`.
struct PeerSocket {
  uid_t uid = 0;  // its owner
  // 0 while it waits in its listener's queue, not yet accepted: only whoever holds that listener
  // can take it.
  std::uint64_t inode = 0;
};
// Nothing when the table lists no such socket (the connection is gone). Errors: `fd` is not a
// connected IPv4 socket, or the table cannot be read (the system's error text).
Result<std::optional<PeerSocket>> tcp_peer(int fd);

// Whether `pid`, a current-user process, holds the socket with this inode.
bool user_process_holds_socket(pid_t pid, std::uint64_t inode);

}  // namespace oxtaven::platform
