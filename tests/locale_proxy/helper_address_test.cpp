#include "locale_proxy/helper_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/loopback_socket.h"

#include <string>
#include <thread>

namespace oxtaven::macos_proxy_runtime {
namespace {

TEST(HelperAddress, PortFormulaAndPrefix) {
  struct Case {
    std::uint32_t uid;
    std::uint16_t port;
  };
  constexpr Case cases[] = {{501, 25601}, {0, 25100}, {30000, 25100}, {29999, 55099}, {4294967295u, 25100 + 4294967295u % 30000}};
  for (auto [uid, port] : cases) EXPECT_EQ(helper_port(uid), port) << uid;
  EXPECT_EQ(local_prefix(501), "http://127.0.0.1:25601/oxtaven-locale/");
  EXPECT_EQ(identity_answer(501), "oxtaven-locale-helper-v1:501");
  EXPECT_EQ(kReadinessRequest.size(), 24u);
  auto addr = helper_address();
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(addr.sin_port), helper_port(::getuid()));
}

TEST(HelperAddress, ValidHost) {
  struct Case {
    std::string host;
    bool valid;
  };
  const Case cases[] = {
      {"gw.example", true},     {"", false},         {std::string(253, 'a'), true}, {std::string(254, 'a'), false},
      {"under_score", false},   {"has space", false}, {".leading.dot.", true},      {"a..b", true},
      {"UPPER-123", true},      {"host:443", false},  {"ä.example", false},         {"x/y", false},
  };
  for (const auto& [host, valid] : cases) EXPECT_EQ(valid_host(host), valid) << host;
}

// A one-shot server on a free loopback port that answers every connection with `answer`
// (after reading the request) and then closes.
class FakeHelper {
 public:
  explicit FakeHelper(std::string answer, bool read_request = true) : answer_(std::move(answer)) {
    fd_ = testing::listen_loopback(port_);
    thread_ = std::thread([this, read_request] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      if (read_request) {
        char buf[kReadinessRequest.size()];
        ssize_t n = ::recv(c, buf, sizeof buf, MSG_WAITALL);
        request_.assign(buf, static_cast<std::size_t>(std::max<ssize_t>(0, n)));
      }
      ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  ~FakeHelper() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  const std::string& request() const { return request_; }

 private:
  std::string answer_;
  std::string request_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

std::string own_answer() { return identity_answer(::getuid()); }

TEST(HelperReady, TrueOnlyForThisUsersIdentityAtTheEnd) {
  {
    FakeHelper helper("HTTP/1.0 200 OK\r\nContent-Length: 30\r\n\r\n" + own_answer());
    EXPECT_TRUE(helper_ready_at(helper.port()));
  }
  struct Case {
    const char* why;
    std::string answer;
  };
  const Case cases[] = {
      {"another user's id", "HTTP/1.0 200 OK\r\n\r\n" + identity_answer(::getuid() + 1)},
      {"closes without answering", ""},
      {"identity followed by more", own_answer() + "\n"},
      {"more than 512 bytes", own_answer() + std::string(600, 'x') + own_answer()},
      {"invalid UTF-8", "\xff" + own_answer()},
  };
  for (const auto& c : cases) {
    FakeHelper helper(c.answer);
    EXPECT_FALSE(helper_ready_at(helper.port())) << c.why;
  }
}

TEST(HelperReady, SendsTheReadinessRequest) {
  FakeHelper helper(own_answer());
  ASSERT_TRUE(helper_ready_at(helper.port()));
  EXPECT_EQ(helper.request(), std::string(kReadinessRequest));
}

TEST(HelperReady, FalseWhenNothingListensOrNothingAnswersInTime) {
  std::uint16_t port;
  {
    FakeHelper helper(own_answer());
    port = helper.port();
    EXPECT_TRUE(helper_ready_at(port));
  }
  EXPECT_FALSE(helper_ready_at(port));
  // A listener that never answers: the read time-out ends the probe.
  std::uint16_t silent = 0;
  int fd = testing::listen_loopback(silent);
  EXPECT_FALSE(helper_ready_at(silent, {std::chrono::milliseconds(50), std::chrono::milliseconds(50)}));
  ::close(fd);
}

TEST(HelperReady, FalseWhenAnotherUserHoldsThePort) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Another user replays our identity answer: it must still not count as our helper.
    if (::setuid(65534) != 0) ::_exit(1);
    std::uint16_t port = 0;
    int fd = testing::listen_loopback(port);
    (void)!::write(pipe_fds[1], &port, sizeof port);
    int c = ::accept(fd, nullptr, nullptr);
    std::string answer = identity_answer(0);
    (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::uint16_t port = 0;
  ASSERT_EQ(::read(pipe_fds[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  ::close(pipe_fds[0]);
  EXPECT_FALSE(helper_ready_at(port));
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace
}  // namespace oxtaven::macos_proxy_runtime
