#include "locale_proxy/helper_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "locale_proxy/helper_address.h"
#include "support/loopback_socket.h"
#include "support/temp_dir.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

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
  void SetUp() override {
    HelperServerTest::SetUp();
    listener_ = testing::listen_loopback(port_);
    server_ = std::thread([this] { serve(listener_, dir_.path(), {std::chrono::milliseconds(100), std::chrono::milliseconds(100)}); });
  }
  void TearDown() override {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    server_.join();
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

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread server_;
};

TEST_F(ServingTest, ByteExactAnswersOneRequestPerConnection) {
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

}  // namespace
}  // namespace oxtaven::macos_proxy_runtime
