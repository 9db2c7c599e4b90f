#pragma once
// One IPv4 TCP socket looked up by its exact addresses through the kernel's socket diagnostics
// (netlink), which answers in microseconds however many sockets the machine holds, where a read
// of /proc/net/tcp costs tens of milliseconds once a crowd of connections fills it.
#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "base/error.h"

namespace oxtaven::platform::sock_diag {

struct Socket {
  int state = 0;  // TCP_ESTABLISHED, TCP_SYN_RECV, TCP_LISTEN, ... as <netinet/tcp.h> numbers them
  uid_t uid = 0;
  std::uint64_t inode = 0;  // 0 while it waits in its listener's queue
};

// The socket whose local end is `local` and whose remote end is `remote` or, with no such
// connection, the listener that would take a new connection to `local` (its state tells which).
// Nothing when neither exists. Errors: the system's error text, when the diagnostics cannot be
// asked (a kernel without them, a filter that forbids netlink). A kernel without the TCP handler
// answers every request as it answers for a socket that does not exist, so "nothing" is only
// given once the kernel has found a listener of our own made for the question.
Result<std::optional<Socket>> lookup(const sockaddr_in& local, const sockaddr_in& remote);

// The kernel's reply to one request: the socket it found, or the errno it answered with.
using Answer = std::expected<Socket, int>;

#ifdef OXTAVEN_TEST_HOOKS
// Test seam: while alive, every request of lookup() (its confirmation included) goes to `answer`
// first; an answer stands for the kernel's reply, nothing lets the kernel reply. Process-wide;
// restores the previous one when dropped.
using AnswerSource = std::function<std::optional<Answer>(const sockaddr_in& local, const sockaddr_in& remote)>;
class ScopedAnswers {
 public:
  explicit ScopedAnswers(AnswerSource answer);
  ~ScopedAnswers();
  ScopedAnswers(const ScopedAnswers&) = delete;
  ScopedAnswers& operator=(const ScopedAnswers&) = delete;

 private:
  AnswerSource previous_;
};
#endif

}  // namespace oxtaven::platform::sock_diag
