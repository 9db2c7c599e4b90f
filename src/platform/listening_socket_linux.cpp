#include "platform/listening_socket.h"

#include "platform/tcp_table_linux.h"

namespace oxtaven::platform {

std::optional<uid_t> loopback_listener_owner(std::uint16_t port) {
  auto found = tcp_table::listeners("/proc/net/tcp", false, port);
  if (!found) return std::nullopt;
  for (const auto& listener : *found)
    if (listener.address == "127.0.0.1" || listener.address == "0.0.0.0") return listener.uid;
  return std::nullopt;
}

}  // namespace oxtaven::platform
