#pragma once
// Who owns the TCP socket that listens on a loopback port.
//
// A port on 127.0.0.1 can be taken by any user of the machine; a program that finds its per-user
// port busy asks this to tell its own listener from someone else's.
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace oxtaven::platform {

// The user id owning the socket that listens on 127.0.0.1:`port` (or on the IPv4 wildcard
// address with that port); nothing when no such listener is found or the socket table cannot be
// read.
std::optional<uid_t> loopback_listener_owner(std::uint16_t port);

}  // namespace oxtaven::platform
