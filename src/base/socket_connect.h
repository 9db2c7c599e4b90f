#pragma once
// Connecting a stream socket without waiting longer than a caller allows.
#include <sys/socket.h>

#include <chrono>

namespace oxtaven {

// A non-blocking connect of `fd` bounded by `limit`; the socket is blocking again afterwards.
// False on any failure, the time-out included.
bool connect_within(int fd, const sockaddr* address, socklen_t length, std::chrono::milliseconds limit);

}  // namespace oxtaven
