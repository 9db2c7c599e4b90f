#pragma once
// Notifications that the machine's network state changed (addresses, links, routes, proxies).
#include <functional>

namespace oxtaven::platform {

// Blocks the calling thread for the life of the process, calling `changed` once for each batch
// of notifications the system delivers; `changed` must not block. Returns early only when the
// notification source cannot be set up or fails; the caller then goes on without it.
// On Linux the source is an rtnetlink socket subscribed to link, address and route changes.
void watch_network_changes(const std::function<void()>& changed);

}  // namespace oxtaven::platform
