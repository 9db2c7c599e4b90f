#include "platform/network_changes.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/process.h"

namespace oxtaven::platform {

void watch_network_changes(const std::function<void()>& changed) {
  process::OwnedFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd) return;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  char buf[16384];
  for (;;) {
    sockaddr_nl from{};
    socklen_t from_len = sizeof from;
    ssize_t n = ::recvfrom(fd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The kernel dropped messages for us: something changed all the same.
      if (errno == ENOBUFS) {
        changed();
        continue;
      }
      return;
    }
    if (n == 0) return;
    // Only who sent it matters: a message from anything but the kernel is no network change.
    if (from_len == sizeof from && from.nl_pid == 0) changed();
  }
}

}  // namespace oxtaven::platform
