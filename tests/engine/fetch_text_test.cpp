// fetch_text through the real /usr/bin/curl against a loopback HTTPS server.
#include <gtest/gtest.h>

#include <csignal>

#include "base/tools.h"
#include "engine/sys.h"
#include "support/fixture_mirror.h"
#include "support/https_text_server.h"
#include "support/scoped_env.h"

namespace oxtaven::codex_mac_engine::sys {
namespace {

using testing::HttpsTextServer;
using testing::ScopedEnv;

class FetchText : public ::testing::Test {
 protected:
  EngineResult<std::string> fetch(std::string_view path, network::NetworkConfig network = {}) {
    return fetch_text_timeout_with_network(server_.url(path), 20, network);
  }

  HttpsTextServer server_;
  ScopedEnv ca_{"CURL_CA_BUNDLE", server_.ca_file().string()};
  // The machine's own proxy settings must not reach the loopback server.
  ScopedEnv p1_{"https_proxy", std::nullopt}, p2_{"HTTPS_PROXY", std::nullopt}, p3_{"all_proxy", std::nullopt},
      p4_{"ALL_PROXY", std::nullopt}, p5_{"no_proxy", std::nullopt}, p6_{"NO_PROXY", std::nullopt};
};

TEST_F(FetchText, ReturnsTheBodyUntrimmed) {
  server_.route("/manifest.json", {200, "  {\"build\": 1}\n\n", {}});
  EXPECT_EQ(fetch("/manifest.json"), "  {\"build\": 1}\n\n");
}

TEST_F(FetchText, AcceptsExactlyTheLimitAndCurlRefusesMore) {
  server_.route("/exact", {200, std::string(kTextLimitBytes, 'a'), {}});
  server_.route("/over", {200, std::string(kTextLimitBytes + 1, 'a'), {}});
  auto exact = fetch("/exact");
  ASSERT_TRUE(exact) << exact.error().display();
  EXPECT_EQ(exact->size(), kTextLimitBytes);

  auto over = fetch("/over");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), EngineError::Kind::Io);
  EXPECT_TRUE(over.error().text().starts_with("curl failed for " + server_.url("/over") + " exit=63: stderr='curl: (63)"))
      << over.error().text();
}

TEST_F(FetchText, AnswerWithoutALengthStopsOneBytePastTheLimit) {
  // 400 MB in chunked coding: curl's --max-filesize cannot see it coming, so reading stops and
  // curl is ended after 8 MiB + 1 byte; the mirror gets to send little more than that.
  testing::FixtureMirror mirror;
  ScopedEnv ca("CURL_CA_BUNDLE", mirror.ca_file().string());
  const std::uint64_t huge = 400ull << 20;
  mirror.set_fault("/appcast.xml", {.kind = testing::MirrorFault::Kind::Chunked, .at = huge});
  auto fetched = fetch_text_timeout_with_network(mirror.url("/appcast.xml"), 60, {});
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), EngineError::io("text response exceeded 8388608 bytes"));
  EXPECT_LT(mirror.body_bytes_sent(), huge / 4);

  mirror.set_fault("/exact.xml", {.kind = testing::MirrorFault::Kind::Chunked, .at = kTextLimitBytes});
  auto exact = fetch_text_timeout_with_network(mirror.url("/exact.xml"), 60, {});
  ASSERT_TRUE(exact) << exact.error().display();
  EXPECT_EQ(exact->size(), kTextLimitBytes);
}

TEST_F(FetchText, UrlIsNeverAPattern) {
  // As a curl pattern "{1}" would become "1" and the request would go elsewhere.
  server_.route("/v{1}.json", {200, "literal", {}});
  server_.route("/v1.json", {200, "pattern", {}});
  EXPECT_EQ(fetch("/v{1}.json"), "literal");
}

TEST_F(FetchText, HttpErrorIsTheCurlFailureWithCurlsOwnMessage) {
  auto missing = fetch("/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "io error: curl failed for " + server_.url("/missing") +
                                           " exit=22: stderr='curl: (22) The requested URL returned error: 404'");
}

TEST_F(FetchText, RedirectToPlainHttpIsRefused) {
  server_.route("/redirect", {302, "", {{"Location", "http://127.0.0.1:" + std::to_string(server_.port()) + "/x"}}});
  server_.route("/ok", {200, "fine", {}});
  server_.route("/redirect-ok", {302, "", {{"Location", server_.url("/ok")}}});
  EXPECT_EQ(fetch("/redirect-ok"), "fine");
  auto refused = fetch("/redirect");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("curl failed for " + server_.url("/redirect") + " exit=1: "))
      << refused.error().text();
}

TEST_F(FetchText, InvalidUtf8IsAnErrorNotALossyText) {
  server_.route("/latin1", {200, "caf\xE9", {}});
  auto fetched = fetch("/latin1");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().kind(), EngineError::Kind::Io);
}

TEST_F(FetchText, NetworkFormsReachCurl) {
  server_.route("/ok", {200, "fine", {}});
  // Nothing listens on port 1: a forced proxy there fails, and Direct ignores one from the environment.
  auto proxied = fetch("/ok", network::NetworkConfig::proxy("http://127.0.0.1:1"));
  ASSERT_FALSE(proxied);
  EXPECT_NE(proxied.error().text().find(" exit=7: "), std::string::npos) << proxied.error().text();
  ScopedEnv env_proxy("https_proxy", "http://127.0.0.1:1");
  EXPECT_FALSE(fetch("/ok"));
  EXPECT_EQ(fetch("/ok", network::NetworkConfig::direct()), "fine");
}

TEST_F(FetchText, CurlThatCannotStartIsASpawnError) {
  tools::ScopedOverride missing(tools::Tool::Curl, "/nonexistent/curl");
  auto fetched = fetch("/ok");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().display(), "io error: spawn curl: No such file or directory (os error 2)");
}

TEST(TextFromCurl, ChecksStatusThenSizeThenEncoding) {
  process::ExitStatus ok(0);
  process::ExitStatus killed(SIGKILL);  // wait status of a process ended by SIGKILL
  process::ExitStatus exit6(6 << 8);
  EXPECT_EQ(text_from_curl("https://m.test/a", killed, "", " boom \n").error().text(),
            "curl failed for https://m.test/a exit=signal: stderr='boom'");
  EXPECT_EQ(text_from_curl("https://m.test/a", exit6, "body", "curl: (6) Could not resolve host\n").error().text(),
            "curl failed for https://m.test/a exit=6: stderr='curl: (6) Could not resolve host'");
  EXPECT_EQ(text_from_curl("u", ok, std::string(kTextLimitBytes + 1, 'x'), "").error().text(),
            "text response exceeded 8388608 bytes");
  EXPECT_EQ(text_from_curl("u", ok, std::string(kTextLimitBytes, 'x'), "")->size(), kTextLimitBytes);
  EXPECT_FALSE(text_from_curl("u", ok, "\xC3\x28", ""));
  EXPECT_EQ(text_from_curl("u", ok, "\xE4\xB8\xAD\xE6\x96\x87 ", ""), "\xE4\xB8\xAD\xE6\x96\x87 ");
}

}  // namespace
}  // namespace oxtaven::codex_mac_engine::sys
