// The kernel's socket table read back for a listener this test opens, over both readers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/listening_socket.h"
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
  auto missing = tcp_table::listeners("/proc/net/no-such-table", true, 80);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_TRUE(missing->empty());
}

}  // namespace
}  // namespace oxtaven::platform
