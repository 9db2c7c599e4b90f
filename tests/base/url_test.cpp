#include "base/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace oxtaven::url {
namespace {

// What a parse gives: the serialisation, or the error text prefixed with "error: ".
std::string outcome(const Result<Url>& r) { return r ? r->href() : "error: " + r.error(); }

struct Case {
  std::string_view input;
  std::string_view expected;
};

TEST(UrlParse, NormalisesLikeWhatwg) {
  const Case cases[] = {
      // White space, tabs and newlines; case of scheme and host, not of the path.
      {" \t\x01https://exa\tmple.com/a\nb\r/c \x1f", "https://example.com/ab/c"},
      {"HTTP://EXAMPLE.COM:8080/V1", "http://example.com:8080/V1"},
      // Backslashes and missing or extra slashes in special schemes; a backslash in the
      // query stays.
      {"https:\\\\example.com\\a\\b?x\\y", "https://example.com/a/b?x\\y"},
      {"https:example.com", "https://example.com/"},
      {"http:///example.com/", "http://example.com/"},
      // IPv4 in all its numeric forms.
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.01/", "http://127.0.0.1/"},
      {"http://192.168.257/", "http://192.168.1.1/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://4294967295./", "http://255.255.255.255/"},
      {"http://09.example/", "http://09.example/"},
      {"http://4294967296/", "error: invalid IPv4 address"},
      {"http://256.0.0.1/", "error: invalid IPv4 address"},
      {"http://1.2.3.4.5/", "error: invalid IPv4 address"},
      {"http://foo.09/", "error: invalid IPv4 address"},
      // IPv6: compressed, lower-case, no dotted tail; a single zero piece is not compressed.
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[::FFFF:192.168.0.1]:8080/", "http://[::ffff:c0a8:1]:8080/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/"},
      {"http://[::1/", "error: invalid IPv6 address"},
      {"http://[1::2::3]/", "error: invalid IPv6 address"},
      // Domains: percent-decoded, mapped to ASCII, forbidden characters refused.
      {"http://ex%41mple.com/", "http://example.com/"},
      {"https://B\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/"},
      {"https://\xEF\xBC\xA5\xEF\xBC\xB8.com/", "https://ex.com/"},
      {"https://a\xE2\x80\x8D" "b/", "error: invalid international domain name"},
      {"http://exa mple.com/", "error: invalid domain character"},
      {"http://a%2Fb/", "error: invalid domain character"},
      // Ports: the default dropped, others kept, out of range or non-digits refused.
      {"http://h:80/", "http://h/"},
      {"https://h:443", "https://h/"},
      {"wss://h:0443/", "wss://h/"},
      {"ftp://h:21/", "ftp://h/"},
      {"https://h:80/", "https://h:80/"},
      {"http://h:/", "http://h/"},
      {"http://h:65535/", "http://h:65535/"},
      {"http://h:65536/", "error: invalid port number"},
      {"http://h:8a/", "error: invalid port number"},
      // Empty query and fragment survive; credentials are kept, encoded.
      {"https://example.com?", "https://example.com/?"},
      {"https://example.com#", "https://example.com/#"},
      {"https://us er:p@ss:w@h/", "https://us%20er:p%40ss%3Aw@h/"},
      {"https://u:@h/", "https://u@h/"},
      {"https://@h/", "https://h/"},
      // Dot segments, also percent-encoded ones.
      {"http://h/a/./b/../c/%2e%2E/d", "http://h/a/d"},
      {"http://h/a/..", "http://h/"},
      // Per-component percent-encoding; existing escapes are kept as written.
      {"https://h/a b/\xC3\xA9/{x}/%zz?a b'c#f g`", "https://h/a%20b/%C3%A9/%7Bx%7D/%zz?a%20b%27c#f%20g%60"},
      // Non-special schemes keep host case, opaque paths and quotes in queries.
      {"foo://Host/A b?'", "foo://Host/A%20b?'"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"foo:/a/../b", "foo:/b"},
      {"file://localhost/C|/x", "file:///C:/x"},
      // Missing hosts and schemes.
      {"http://", "error: empty host"},
      {"http://:80/", "error: empty host"},
      {"https://user@/", "error: empty host"},
      {"example.com/v1", "error: relative URL without a base"},
      {"", "error: relative URL without a base"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(outcome(parse(input)), expected) << input;
}

TEST(UrlParse, SerialisationParsesBackToItself) {
  for (std::string_view input : {"HTTPS://u:p@[::ffff:1.2.3.4]:8443/a/../b?c#d", "http://0x7f.1/%2e/x", "foo:/.//p"}) {
    auto first = parse(input);
    ASSERT_TRUE(first) << input;
    auto again = parse(first->href());
    ASSERT_TRUE(again) << first->href();
    EXPECT_EQ(again->href(), first->href());
  }
}

TEST(UrlAccessors, ComponentsOfAFullUrl) {
  auto u = parse("https://user:pw@EXAMPLE.com:8443/a/b%20c/?x=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_TRUE(u->is_special());
  EXPECT_EQ(u->username(), "user");
  EXPECT_EQ(u->password(), "pw");
  EXPECT_TRUE(u->has_credentials());
  EXPECT_EQ(u->host_kind(), HostKind::Domain);
  EXPECT_EQ(u->host(), "example.com");
  EXPECT_EQ(u->port(), 8443);
  EXPECT_EQ(u->path(), "/a/b%20c/");
  EXPECT_EQ(u->path_segments(), (std::vector<std::string>{"a", "b%20c", ""}));
  EXPECT_EQ(u->query(), "x=1");
  EXPECT_EQ(u->fragment(), "frag");
  EXPECT_EQ(u->origin(), "https://example.com:8443");
}

TEST(UrlAccessors, HostsPortsAndPresence) {
  auto v6 = parse("ws://[::1]:9222/devtools/page/1");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host_kind(), HostKind::Ipv6);
  EXPECT_EQ(v6->host(), "[::1]");
  EXPECT_EQ(v6->port(), 9222);

  // A default port is not "written out", but is still known.
  auto v4 = parse("ws://127.0.0.1:80/x");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->host_kind(), HostKind::Ipv4);
  EXPECT_EQ(v4->port(), std::nullopt);
  EXPECT_EQ(v4->port_or_known_default(), 80);
  EXPECT_EQ(v4->origin(), "ws://127.0.0.1");

  auto bare = parse("https://h");
  auto empty_query = parse("https://h?#");
  ASSERT_TRUE(bare && empty_query);
  EXPECT_FALSE(bare->has_query());
  EXPECT_FALSE(bare->has_fragment());
  EXPECT_FALSE(bare->has_credentials());
  EXPECT_EQ(empty_query->query(), "");
  EXPECT_EQ(empty_query->fragment(), "");

  auto mail = parse("mailto:a@b");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->has_host());
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_TRUE(mail->path_segments().empty());
  EXPECT_EQ(mail->path(), "a@b");

  auto file = parse("file:///tmp/x");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->host_kind(), HostKind::Empty);
  EXPECT_EQ(file->port_or_known_default(), std::nullopt);

  struct Origin {
    std::string_view input, origin;
  };
  const Origin origins[] = {{"HTTPS://Example.com:443/x?y", "https://example.com"},
                            {"blob:https://h:1/uuid", "https://h:1"},
                            {"file:///tmp/x", "null"},
                            {"mailto:a@b", "null"},
                            {"foo://h/", "null"}};
  for (auto [input, origin] : origins) {
    auto u = parse(input);
    ASSERT_TRUE(u) << input;
    EXPECT_EQ(u->origin(), origin) << input;
  }
}

TEST(UrlJoin, ResolvesLikeABrowser) {
  struct JoinCase {
    std::string_view base, relative, expected;
  };
  const JoinCase cases[] = {
      {"https://h/api/", "ilink/bot/getupdates", "https://h/api/ilink/bot/getupdates"},
      {"https://h/api", "ilink/bot", "https://h/ilink/bot"},
      {"https://h/a/b?q#f", "", "https://h/a/b?q"},
      {"https://h/a/b?q#f", "?x", "https://h/a/b?x"},
      {"https://h/a/b?q#f", "#z", "https://h/a/b?q#z"},
      {"https://h/a/b", "../../../c", "https://h/c"},
      {"https://u@h:8443/a/b", "/abs", "https://u@h:8443/abs"},
      {"https://h/a/b", "//other/p", "https://other/p"},
      {"https://h/a/b", "\\\\other\\p", "https://other/p"},
      {"https://h/a/b", "https:rel", "https://h/a/rel"},
      {"https://h/a/b", "http:x", "http://x/"},
      {"https://h/a/b", "wss://X:443/", "wss://x/"},
      {"file:///C:/a/b", "/d", "file:///C:/d"},
      {"mailto:a", "#f", "mailto:a#f"},
      {"mailto:a", "b", "error: relative URL with a cannot-be-a-base base"},
      {"https://h/", "http://[::1", "error: invalid IPv6 address"},
  };
  for (auto [base, relative, expected] : cases) {
    auto b = parse(base);
    ASSERT_TRUE(b) << base;
    EXPECT_EQ(outcome(b->join(relative)), expected) << base << " + " << relative;
  }
}

}  // namespace
}  // namespace oxtaven::url
