// The locale relay probe against a loopback CONNECT relay that plays the OpenAI host inside the
// tunnel, with certificates made at test time.
#include "relay_control/relay_probe.h"

#include <gtest/gtest.h>

#include "support/connect_proxy.h"

namespace oxtaven::commands {
namespace {

using testing::ConnectProxy;

TEST(HttpStatus, ReadsTheFirstLine) {
  struct Case {
    std::string_view bytes;
    std::optional<std::uint16_t> status;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 Connection established\r\n\r\n", 200},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n", 407},
      {"HTTP/1.1 200", 200},
      {"HTTP/1.1 +200 OK", 200},
      {"HTTP/1.1 65535 x", 65535},
      {"HTTP/1.1 65536 x", std::nullopt},
      {"HTTP/1.1  200 OK", std::nullopt},
      {"HTTP/1.1 -200 OK", std::nullopt},
      {"HTTP/1.1 2x0 OK", std::nullopt},
      {"HTTP/1.1 + OK", std::nullopt},
      {"HTTP/2 200", std::nullopt},
      {" HTTP/1.1 200", std::nullopt},
      {"HTTP/1.1", std::nullopt},
      {"\xff HTTP/1.1 200", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(http_status(c.bytes), c.status) << c.bytes;
}

class RelayProbe : public ::testing::Test {
 protected:
  bool probe(ConnectProxy& relay, bool secure = true, bool trusted = true) {
    if (trusted) set_extra_trusted_ca(relay.ca_file());
    bool answer = probe_locale_relay({"127.0.0.1", relay.port(), secure}, {std::chrono::milliseconds(400)});
    set_extra_trusted_ca(std::nullopt);
    return answer;
  }
};

TEST_F(RelayProbe, SendsTheTunnelAndInitializeRequestsExactly) {
  ConnectProxy relay({});
  EXPECT_TRUE(probe(relay));
  EXPECT_EQ(relay.tunnel_request(), "CONNECT ab.chatgpt.com:443 HTTP/1.1\r\nHost: ab.chatgpt.com:443\r\n\r\n");
  EXPECT_EQ(relay.inner_request(),
            "POST /v1/initialize HTTP/1.1\r\nHost: ab.chatgpt.com\r\nContent-Type: application/json\r\n"
            "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
}

TEST_F(RelayProbe, JudgesTheAnswers) {
  const std::string long_head = "HTTP/1.1 200 OK\r\nX: " + std::string(4097 - 24, 'a') + "\r\n\r\n";
  ASSERT_EQ(long_head.size(), 4097u);
  struct Case {
    const char* name;
    ConnectProxy::Script script;
    bool reachable;
  };
  const Case cases[] = {
      {"401 counts", {.inner_answer = "HTTP/1.1 401 Unauthorized\r\n\r\n"}, true},
      {"403 does not", {.inner_answer = "HTTP/1.1 403 Forbidden\r\n\r\n"}, false},
      {"twelve bytes then the end", {.inner_answer = "HTTP/1.1 200"}, true},
      {"answer in small pieces", {.inner_answer = "HTTP/1.1 401 Unauthorized\r\n\r\n", .piece = 3}, true},
      {"garbage inside", {.inner_answer = "garbage garbage\r\n"}, false},
      {"tunnel refused", {.tunnel_answer = "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}, false},
      {"tunnel garbage", {.tunnel_answer = "what?\r\n\r\n"}, false},
      {"tunnel silence", {.tunnel_answer = ""}, false},
      {"head of 4097 bytes", {.tunnel_answer = long_head}, true},
      {"head over 4097 bytes", {.tunnel_answer = "HTTP/1.1 200 OK\r\nX: " + std::string(4097, 'a') + "\r\n\r\n"}, false},
      {"plain relay", {.secure = false}, true},
      {"inner certificate for another name", {.inner_name = "other.example"}, false},
  };
  for (const auto& c : cases) {
    ConnectProxy relay(c.script);
    EXPECT_EQ(probe(relay, c.script.secure), c.reachable) << c.name;
  }
}

TEST_F(RelayProbe, RefusesAnUntrustedRelayAndAnswersFalseWhenNobodyListens) {
  ConnectProxy relay({});
  EXPECT_FALSE(probe(relay, true, false));
  EXPECT_EQ(relay.inner_request(), "");
  // A plain connection to a TLS relay, and a port nobody listens on.
  EXPECT_FALSE(probe(relay, false));
  std::uint16_t port = relay.port();
  { ConnectProxy gone({}); port = gone.port(); }
  EXPECT_FALSE(probe_locale_relay({"127.0.0.1", port, true}, {std::chrono::milliseconds(400)}));
  EXPECT_FALSE(probe_locale_relay({"no-such-host.invalid", 8443, true}, {std::chrono::milliseconds(400)}));
}

}  // namespace
}  // namespace oxtaven::commands
