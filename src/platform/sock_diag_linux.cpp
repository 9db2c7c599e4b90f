#include "platform/sock_diag_linux.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.h"
#include "base/process.h"

namespace oxtaven::platform::sock_diag {

Result<std::optional<Socket>> lookup(const sockaddr_in& local, const sockaddr_in& remote) {
  process::OwnedFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return fail(os_error_text(errno));
  // The kernel answers at once; the bound only keeps a broken one from holding the caller.
  const timeval bound{1, 0};
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = local.sin_port;
  message.request.id.idiag_dport = remote.sin_port;
  message.request.id.idiag_src[0] = local.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return fail(os_error_text(errno));

  alignas(nlmsghdr) char buffer[8192];
  const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
  if (got < 0) return fail(os_error_text(errno));
  auto* reply = reinterpret_cast<nlmsghdr*>(buffer);
  if (!NLMSG_OK(reply, static_cast<unsigned>(got))) return fail(os_error_text(EPROTO));
  if (reply->nlmsg_type == NLMSG_ERROR) {
    if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return fail(os_error_text(EPROTO));
    const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error;
    if (error == ENOENT) return std::optional<Socket>();
    return fail(os_error_text(error == 0 ? EPROTO : error));
  }
  if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return fail(os_error_text(EPROTO));
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
  // A listener found in place of a connection that is gone carries its own, unconnected ends.
  return std::optional<Socket>(Socket{found->idiag_state, static_cast<uid_t>(found->idiag_uid), found->idiag_inode});
}

}  // namespace oxtaven::platform::sock_diag
