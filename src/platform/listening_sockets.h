#pragma once
// The TCP sockets listening on one port of this machine and the processes that hold them, so a
// caller can tell who would answer a connection to that port before it sends anything.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace oxtaven::platform {

struct ListeningSocket {
  std::string local_address;  // "127.0.0.1", "0.0.0.0", "::1", "::", ...
  // The current-user processes holding the socket, ascending. Empty when none could be found: the
  // socket belongs to another user, or its holder is gone.
  std::vector<pid_t> owners;
};

// Every IPv4 and IPv6 TCP socket in the listening state on `port`, whatever its local address.
// Errors: the socket tables cannot be read (the system's error text).
Result<std::vector<ListeningSocket>> tcp_listeners(std::uint16_t port);

}  // namespace oxtaven::platform
