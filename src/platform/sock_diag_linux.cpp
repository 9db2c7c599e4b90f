#include "platform/sock_diag_linux.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/os_error.h"
#include "base/process.h"

namespace oxtaven::platform::sock_diag {

namespace {

#ifdef OXTAVEN_TEST_HOOKS
std::mutex g_answers_mutex;
AnswerSource g_answers;
#endif

// One request and the kernel's reply. Errors of the exchange itself come back as their errno too.
Answer kernel_reply(const sockaddr_in& local, const sockaddr_in& remote) {
  process::OwnedFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return std::unexpected(errno);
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
    return std::unexpected(errno);

  alignas(nlmsghdr) char buffer[8192];
  const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
  if (got < 0) return std::unexpected(errno);
  auto* reply = reinterpret_cast<nlmsghdr*>(buffer);
  if (!NLMSG_OK(reply, static_cast<unsigned>(got))) return std::unexpected(EPROTO);
  if (reply->nlmsg_type == NLMSG_ERROR) {
    if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return std::unexpected(EPROTO);
    const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error;
    return std::unexpected(error == 0 ? EPROTO : error);
  }
  if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return std::unexpected(EPROTO);
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
  // A listener found in place of a connection that is gone carries its own, unconnected ends.
  return Socket{found->idiag_state, static_cast<uid_t>(found->idiag_uid), found->idiag_inode};
}

Answer ask(const sockaddr_in& local, const sockaddr_in& remote) {
#ifdef OXTAVEN_TEST_HOOKS
  AnswerSource forced;
  {
    std::lock_guard lock(g_answers_mutex);
    forced = g_answers;
  }
  if (forced)
    if (auto answer = forced(local, remote)) return std::move(*answer);
#endif
  return kernel_reply(local, remote);
}

// Whether the kernel finds a listener of ours, opened on a free loopback port for the question
// alone: a kernel that cannot find that one cannot be asked at all.
bool kernel_finds_own_listener() {
  process::OwnedFd own(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  struct stat own_stat {};
  if (!own || ::bind(own.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(own.get(), 1) != 0 ||
      ::getsockname(own.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::fstat(own.get(), &own_stat) != 0)
    return false;
  sockaddr_in nobody{};
  nobody.sin_family = AF_INET;
  auto found = ask(address, nobody);
  return found && found->state == TCP_LISTEN && found->inode == own_stat.st_ino;
}

}  // namespace

#ifdef OXTAVEN_TEST_HOOKS
ScopedAnswers::ScopedAnswers(AnswerSource answer) {
  std::lock_guard lock(g_answers_mutex);
  previous_ = std::exchange(g_answers, std::move(answer));
}

ScopedAnswers::~ScopedAnswers() {
  std::lock_guard lock(g_answers_mutex);
  g_answers = std::move(previous_);
}
#endif

Result<std::optional<Socket>> lookup(const sockaddr_in& local, const sockaddr_in& remote) {
  auto answer = ask(local, remote);
  if (answer) return std::optional<Socket>(*answer);
  // ENOENT says "no such socket", and also "no handler for TCP" on a kernel built without one:
  // it means the first only when the kernel can find a socket that is certainly there.
  if (answer.error() == ENOENT && kernel_finds_own_listener()) return std::optional<Socket>();
  return fail(os_error_text(answer.error()));
}

}  // namespace oxtaven::platform::sock_diag
