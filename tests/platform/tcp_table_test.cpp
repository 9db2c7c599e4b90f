// The kernel's socket table read back for a listener this test opens, over both readers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <gtest/gtest.h>

#include "platform/listening_socket.h"
#include "platform/listening_sockets.h"
#include "platform/sock_diag_linux.h"
#include "platform/tcp_table_linux.h"

namespace oxtaven::platform {
namespace {

struct Listening {
  int fd = -1;
  std::uint16_t port = 0;
  explicit Listening(in_addr_t address) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    socklen_t len = sizeof sa;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
      ADD_FAILURE() << "cannot listen";
    port = ntohs(sa.sin_port);
  }
  ~Listening() { ::close(fd); }
};

TEST(TcpTable, FindsOwnLoopbackListenerWithUidAndInode) {
  Listening listening(INADDR_LOOPBACK);
  auto found = tcp_table::listeners("/proc/net/tcp", false, listening.port);
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].address, "127.0.0.1");
  EXPECT_EQ((*found)[0].uid, ::getuid());
  EXPECT_NE((*found)[0].inode, 0u);
  EXPECT_EQ(loopback_listener_owner(listening.port), ::getuid());
}

TEST(TcpTable, ConnectedSocketsAndMissingTablesGiveNothing) {
  std::uint16_t port;
  {
    Listening listening(INADDR_LOOPBACK);
    port = listening.port;
  }
  EXPECT_EQ(loopback_listener_owner(port), std::nullopt);
  EXPECT_EQ(tcp_loopback_listener(port).value(), std::nullopt);
  auto missing = tcp_table::listeners("/proc/net/no-such-table", true, 80);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_TRUE(missing->empty());
}

TEST(TcpTable, TheFarEndOfAConnectionBeforeAndAfterItIsAccepted) {
  Listening listening(INADDR_LOOPBACK);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(listening.port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

  // Waiting in the listener's queue: listed, ours, with no inode yet.
  auto queued = tcp_peer(client);
  ASSERT_TRUE(queued) << queued.error();
  ASSERT_TRUE(*queued);
  EXPECT_EQ((*queued)->uid, ::geteuid());
  EXPECT_EQ((*queued)->inode, 0u);

  int accepted = ::accept4(listening.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  auto taken = tcp_peer(client);
  ASSERT_TRUE(taken && *taken);
  EXPECT_NE((*taken)->inode, 0u);
  EXPECT_TRUE(user_process_holds_socket(::getpid(), (*taken)->inode));
  // The listener and our own end are other sockets.
  auto listeners = tcp_listener_entries(listening.port);
  ASSERT_TRUE(listeners);
  ASSERT_EQ(listeners->size(), 1u);
  EXPECT_EQ((*listeners)[0].uid, ::geteuid());
  EXPECT_NE((*listeners)[0].inode, (*taken)->inode);
  auto taking = tcp_loopback_listener(listening.port);
  ASSERT_TRUE(taking) << taking.error();
  EXPECT_EQ(*taking, std::optional<ListenerEntry>((*listeners)[0]));
  auto own_end = tcp_peer(accepted);
  ASSERT_TRUE(own_end && *own_end);
  EXPECT_NE((*own_end)->inode, (*taken)->inode);

  ::close(accepted);
  ::close(client);
  EXPECT_FALSE(tcp_peer(listening.fd));  // not a connected socket
}

std::uint64_t inode_of(int fd) {
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  return st.st_ino;
}

// A kernel without the TCP handler of its socket diagnostics answers every request with ENOENT,
// the answer it gives for a socket that does not exist. Where it cannot be asked, the loopback
// lookup fails (its callers then read the tables) and a connection's far end comes from the table.
TEST(TcpTable, AnEnoentOfTheDiagnosticsMeansNoSocketOnlyWhereTheKernelCanBeAsked) {
  struct Case {
    const char* name;
    bool handler;  // false: every request is answered with ENOENT
    bool listening;
  };
  const Case cases[] = {
      {"no handler, a listener", false, true},
      {"no handler, no listener", false, false},
      {"a handler, no listener", true, false},
      {"a handler, a listener", true, true},
  };
  for (const auto& c : cases) {
    int requests = 0;
    sock_diag::ScopedAnswers answers([&](const sockaddr_in&, const sockaddr_in&) -> std::optional<sock_diag::Answer> {
      ++requests;
      if (!c.handler) return std::unexpected(ENOENT);
      return std::nullopt;
    });
    std::optional<Listening> listening;
    std::uint16_t port;
    {
      Listening closed(INADDR_LOOPBACK);
      port = closed.port;
    }
    if (c.listening) {
      listening.emplace(INADDR_LOOPBACK);
      port = listening->port;
    }

    auto taking = tcp_loopback_listener(port);
    if (!c.handler) {
      EXPECT_FALSE(taking) << c.name;
    } else if (c.listening) {
      ASSERT_TRUE(taking && *taking) << c.name;
      EXPECT_EQ((*taking)->inode, inode_of(listening->fd)) << c.name;
    } else {
      ASSERT_TRUE(taking) << c.name << ": " << taking.error();
      EXPECT_EQ(*taking, std::nullopt) << c.name;
      EXPECT_EQ(requests, 2) << c.name;  // the port, then a listener of its own
    }
    if (!c.listening) continue;

    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << c.name;
    int accepted = ::accept4(listening->fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0) << c.name;
    auto peer = tcp_peer(client);
    ASSERT_TRUE(peer) << c.name << ": " << peer.error();
    ASSERT_TRUE(*peer) << c.name;  // not taken for gone
    EXPECT_EQ((*peer)->uid, ::geteuid()) << c.name;
    EXPECT_EQ((*peer)->inode, inode_of(accepted)) << c.name;
    ::close(accepted);
    ::close(client);
  }
}

}  // namespace
}  // namespace oxtaven::platform
