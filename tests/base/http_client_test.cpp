#include "base/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "support/fake_ilink_server.h"
#include "support/scoped_env.h"

namespace oxtaven::http {
namespace {

using namespace std::chrono_literals;
using testing::FakeIlinkServer;
using testing::ScopedEnv;

Outcome send(const Client& client, Request request) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, client.send(std::move(request)), boost::asio::use_future);
  io.run();
  return future.get();
}

// A TCP listener that never accepts: connections complete in the kernel but TLS never starts.
struct SilentListener {
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd); }
  int fd;
  std::uint16_t port;
};

TEST(HttpClientTest, ReasonPhrasesAndHeaderValues) {
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(302), "Found");
  EXPECT_EQ(reason_phrase(502), "Bad Gateway");
  EXPECT_EQ(reason_phrase(599), "<unknown status code>");
  EXPECT_TRUE(valid_header_value("a\tb ~\x80"));
  const std::string_view bads[] = {"a\nb", "a\rb", std::string_view("a\0b", 3), "\x7f", "\x1f"};
  for (std::string_view bad : bads)
    EXPECT_FALSE(valid_header_value(bad)) << bad;
}

TEST(HttpClientTest, FailureKinds) {
  Client client(Timings{.connect = 300ms, .stop_poll = 10ms});
  auto bad_url = send(client, {.url = "not a url"});
  ASSERT_FALSE(bad_url);
  EXPECT_EQ(bad_url.error().kind, FailureKind::InvalidRequest);
  auto bad_header = send(client, {.url = "https://127.0.0.1:1/", .headers = {{"x", "a\nb"}}});
  EXPECT_EQ(bad_header.error().text, "failed to parse header value");

  int port;
  {
    SilentListener closed;
    port = closed.port;
  }
  auto refused = send(client, {.url = "https://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::Connect);

  // A connection that never gets its TLS session is a connect time-out, not "no news".
  SilentListener silent;
  auto stalled = send(client, {.url = "https://127.0.0.1:" + std::to_string(silent.port) + "/", .timeout = 5000ms});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, FailureKind::ConnectTimeout);
  EXPECT_TRUE(stalled.error().before_head());
}

TEST(HttpClientTest, AgainstTheFakeServer) {
  FakeIlinkServer server;
  ScopedEnv ca(kTestCaFileEnv, server.ca_file().string());
  Client client(Timings{.connect = 2000ms, .stop_poll = 10ms});
  const std::string base = "https://127.0.0.1:" + std::to_string(server.port());

  server.script("/r", {.status = 302, .headers = {{"location", base + "/elsewhere"}}});
  auto redirect = send(client, {.url = base + "/r"});
  ASSERT_TRUE(redirect) << redirect.error().text;
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(server.requests().size(), 1u);

  // A held request ends at the whole-request deadline, after connecting: a plain time-out.
  auto held = send(client, {.url = base + "/ilink/bot/getupdates", .timeout = 500ms});
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind, FailureKind::Timeout);

  server.script("/big", {.body = std::string(100, 'x'), .chunk_size = 7});
  auto exact = send(client, {.url = base + "/big", .body_limit = 100});
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->body.size(), 100u);
  server.script("/big", {.body = std::string(101, 'x'), .chunk_size = 7});
  EXPECT_EQ(send(client, {.url = base + "/big", .body_limit = 100}).error().kind, FailureKind::BodyTooLarge);

  // Without the resolver override a test host name does not reach the server.
  auto unknown = send(client, {.url = server.base_url() + "/x", .timeout = 3000ms});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().kind == FailureKind::Connect || unknown.error().kind == FailureKind::ConnectTimeout);
}

}  // namespace
}  // namespace oxtaven::http
