#include "locale_proxy/helper_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "locale_proxy/helper_address.h"
#include "support/descriptor_limit.h"
#include "support/loopback_socket.h"
#include "support/temp_dir.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

using namespace std::chrono_literals;

const std::string kDigits(64, 'a');

std::string ok(std::string_view body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nCache-Control: no-store\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

class HelperServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / ("locale-" + kDigits + ".pac")) << "wrapped";
    std::ofstream(dir_ / ("original-" + kDigits + ".pac")) << "original";
    std::ofstream(dir_ / ("locale-" + std::string(64, 'b') + ".pac")) << "";
  }
  std::string answer(std::string_view request) { return answer_request(request, dir_.path(), 501); }
  testing::TempDir dir_;
};

TEST_F(HelperServerTest, Routes) {
  const std::string notfound(kNotFound);
  EXPECT_EQ(notfound.size(), 45u);
  struct Case {
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"GET /health HTTP/1.0\r\n\r\n", ok("oxtaven-locale-helper-v1:501")},
      {"GET /health HTTP/1.1\nHost: x\n\n", ok("oxtaven-locale-helper-v1:501")},
      {"GET /health ", ok("oxtaven-locale-helper-v1:501")},
      {"GET /health", notfound},
      {"GET /health\r\n\r\n", notfound},
      {"GET /health?x=1 HTTP/1.0\r\n\r\n", notfound},
      {"get /health HTTP/1.0\r\n\r\n", notfound},
      {"POST /health HTTP/1.0\r\n\r\n", notfound},
      {"GET  /health HTTP/1.0\r\n\r\n", notfound},
      {"", notfound},
      {"GET /oxtaven-locale/" + kDigits + ".pac HTTP/1.0\r\n\r\n", ok("wrapped")},
      {"GET /oxtaven-original/" + kDigits + ".pac HTTP/1.0\r\n\r\n", ok("original")},
      {"GET /oxtaven-locale/" + std::string(64, 'b') + ".pac HTTP/1.0\r\n\r\n", ok("")},
      {"GET /oxtaven-locale/" + std::string(64, 'c') + ".pac HTTP/1.0\r\n\r\n", notfound},  // no such file
      {"GET /oxtaven-locale/" + std::string(63, 'a') + ".pac HTTP/1.0\r\n\r\n", notfound},
      {"GET /oxtaven-locale/" + std::string(65, 'a') + ".pac HTTP/1.0\r\n\r\n", notfound},
      {"GET /oxtaven-locale/" + std::string(63, 'a') + "g.pac HTTP/1.0\r\n\r\n", notfound},
      {"GET /oxtaven-locale/" + kDigits + ".PAC HTTP/1.0\r\n\r\n", notfound},
      {"GET /oxtaven-locale/" + kDigits + ".pac?x HTTP/1.0\r\n\r\n", notfound},
      {"GET /oxtaven-locale/" + std::string(64, '.') + ".pac HTTP/1.0\r\n\r\n", notfound},
      {"GET /oxtaven-locale/ HTTP/1.0\r\n\r\n", notfound},
      {"GET /oxtaven-other/" + kDigits + ".pac HTTP/1.0\r\n\r\n", notfound},
      {"GET /oxtaven-locale/" + kDigits + ".pac", notfound},  // a split request judged on its part
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.request), c.answer) << c.request;
}

TEST_F(HelperServerTest, FileSizeCap) {
  std::string stem(64, 'd');
  std::ofstream(dir_ / ("locale-" + stem + ".pac")) << std::string(kMaxServedFileBytes, 'x');
  EXPECT_EQ(answer("GET /oxtaven-locale/" + stem + ".pac HTTP/1.0\r\n\r\n").size(),
            ok(std::string(kMaxServedFileBytes, 'x')).size());
  std::ofstream(dir_ / ("locale-" + stem + ".pac"), std::ios::app) << "x";
  EXPECT_EQ(answer("GET /oxtaven-locale/" + stem + ".pac HTTP/1.0\r\n\r\n"), kNotFound);
  std::filesystem::create_directory(dir_ / ("original-" + stem + ".pac"));
  EXPECT_EQ(answer("GET /oxtaven-original/" + stem + ".pac HTTP/1.0\r\n\r\n"), kNotFound);
}

// A raw client against the real server thread.
class ServingTest : public HelperServerTest {
 protected:
  void start(ServerTimings timings, ServerLimits limits = {}) {
    listener_ = testing::listen_loopback(port_);
    ASSERT_GE(listener_, 0);
    server_ = std::thread([this, timings, limits] { serve(listener_, dir_.path(), timings, limits); });
  }
  void TearDown() override {
    for (int fd : held_) ::close(fd);
    if (!server_.joinable()) return;
    ::shutdown(listener_, SHUT_RDWR);
    server_.join();
    ::close(listener_);
  }
  int connect_client() {
    int fd = testing::connect_loopback(port_);
    EXPECT_GE(fd, 0);
    return fd;
  }
  static std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  std::string exchange(std::string_view request) {
    int fd = connect_client();
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    auto out = read_all(fd);
    ::close(fd);
    return out;
  }

  // Connections on the listener that the server has not accepted yet.
  unsigned accept_queue() const {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(listener_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
    return info.tcpi_unacked;  // for a listener: its accept queue
  }
  // Opens `count` connections that send nothing; they stay open until the test ends. The
  // connects never wait on the server, but the accept queue is kept from overflowing (which
  // would delay the next connect by a SYN retransmission) and is empty at the end.
  void hold_idle(int count) {
    auto give_up = std::chrono::steady_clock::now() + 10s;
    auto drained_below = [&](unsigned n) {
      while (accept_queue() >= n && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
      return accept_queue() < n;
    };
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(drained_below(64)) << "the server stopped accepting";
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      held_.push_back(fd);
      sockaddr_in addr = testing::loopback_address(port_);
      int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << errno;
    }
    ASSERT_TRUE(drained_below(1)) << "the server stopped accepting";
  }
  // The answer to `request`, which must come within `bound`; a client that waits much longer
  // gives up.
  std::string exchange_within(std::string_view request, std::chrono::milliseconds bound) {
    auto start = std::chrono::steady_clock::now();
    int fd = connect_client();
    timeval tv{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    auto out = read_all(fd);
    ::close(fd);
    EXPECT_LT(std::chrono::steady_clock::now() - start, bound) << request;
    return out;
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread server_;
  std::vector<int> held_;
};

TEST_F(ServingTest, ByteExactAnswersOneRequestPerConnection) {
  start({std::chrono::milliseconds(100), std::chrono::milliseconds(100)});
  EXPECT_EQ(exchange("GET /oxtaven-locale/" + kDigits + ".pac HTTP/1.0\r\n\r\n"), ok("wrapped"));
  EXPECT_EQ(exchange("GET /nothing HTTP/1.0\r\n\r\n"), kNotFound);
  // A client that sends nothing gets no answer once the read time-out passes; the server goes on.
  int idle = connect_client();
  EXPECT_EQ(read_all(idle), "");
  ::close(idle);
  // A client that closes without sending anything: the empty request's 404 goes nowhere.
  ::close(connect_client());
  EXPECT_TRUE(helper_ready_at(port_));
  EXPECT_EQ(exchange(kReadinessRequest), ok(identity_answer(::getuid())));
}

// Silent clients hold nobody up: a server that took one connection at a time would keep each
// request here waiting behind 300 read time-outs of 5 seconds.
TEST_F(ServingTest, IdleConnectionsDelayNoRequest) {
  testing::ScopedDescriptorLimit room(1024, /*at_least=*/true);  // both ends of 300 connections
  if (room.soft().value_or(0) < 1024) GTEST_SKIP() << "the hard descriptor limit is below 1024";
  start({5s, 5s});
  hold_idle(300);
  EXPECT_EQ(exchange_within("GET /oxtaven-locale/" + kDigits + ".pac HTTP/1.0\r\n\r\n", 1s), ok("wrapped"));
  EXPECT_EQ(exchange_within(kReadinessRequest, 1s), ok(identity_answer(::getuid())));
  EXPECT_TRUE(helper_ready_at(port_));
}

// Past the connection cap the oldest silent client is closed unanswered, so fresh requests are
// always taken; the newest silent clients stay connected.
TEST_F(ServingTest, PastTheCapTheOldestIdleConnectionGivesWay) {
  testing::ScopedDescriptorLimit room(512, /*at_least=*/true);
  if (room.soft().value_or(0) < 512) GTEST_SKIP() << "the hard descriptor limit is below 512";
  start({5s, 5s}, {.connections = 16});
  hold_idle(300);
  EXPECT_EQ(exchange_within("GET /oxtaven-original/" + kDigits + ".pac HTTP/1.0\r\n\r\n", 1s), ok("original"));
  EXPECT_EQ(exchange_within(kReadinessRequest, 1s), ok(identity_answer(::getuid())));
  char byte;
  EXPECT_EQ(::recv(held_.front(), &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_EQ(::recv(held_.back(), &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
}

// A client that has connected but not yet asked is not pushed out by a flood of newer silent
// connections while its grace lasts: the newcomers wait in the listener's queue instead. Once the
// grace is over, the oldest silent ones give way and the queue moves on.
TEST_F(ServingTest, ASilentFloodPushesOutNoClientAboutToAsk) {
  start({5s, 5s, 1s}, {.connections = 4});
  int fresh = connect_client();
  held_.push_back(fresh);
  auto until = std::chrono::steady_clock::now() + 5s;
  while (accept_queue() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(accept_queue(), 0u) << "the server did not accept";
  for (int i = 0; i < 8; ++i) held_.push_back(connect_client());
  // The flood is taken up to the cap; had the server taken all of it, `fresh` would be closed.
  while (accept_queue() > 5 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(accept_queue(), 5u);
  const std::string request = "GET /oxtaven-locale/" + kDigits + ".pac HTTP/1.0\r\n\r\n";
  ::send(fresh, request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_all(fresh), ok("wrapped"));
  EXPECT_EQ(exchange_within(kReadinessRequest, 4s), ok(identity_answer(::getuid())));
  char byte;
  EXPECT_EQ(::recv(held_[1], &byte, 1, MSG_DONTWAIT), 0) << "the oldest silent connection is still open";
}

}  // namespace
}  // namespace oxtaven::macos_proxy_runtime
