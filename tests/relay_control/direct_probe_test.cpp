// The system proxy route (entries, route building, the PAC evaluator in its own process, the
// wrapper PAC seen through) and the direct probe with a recording curl stand-in.
#include "relay_control/direct_probe.h"

#include <gtest/gtest.h>

#include "locale_proxy/helper_address.h"
#include "relay_control/relay_fixture.h"
#include "relay_control/system_proxy_route.h"
#include "support/http_text_server.h"

namespace oxtaven::system_proxy_route {
namespace {

using platform::ProxyDictionary;
using platform::ProxyList;
using testing::write_text;

ProxyDictionary dict(const char* type, std::optional<std::string> host = {}, std::optional<std::int64_t> port = {},
                     std::optional<std::string> pac = {}) {
  return {type, host, port, pac};
}

const PacResolver kNoPac = [](const std::string&) { return std::nullopt; };

TEST(SystemProxyRoute, EntriesFromDictionaries) {
  ProxyList list = {dict("kCFProxyTypeNone"),
                    dict("kCFProxyTypeHTTP", "h", 80),
                    dict("kCFProxyTypeHTTPS", "h", 443),
                    dict("kCFProxyTypeSOCKS", "s", 1080),
                    dict("kCFProxyTypeAutoConfigurationURL", {}, {}, "http://p/x.pac"),
                    dict("kCFProxyTypeHTTP", "h", 70000),
                    dict("kCFProxyTypeHTTP", {}, 80),
                    dict("kCFProxyTypeAutoConfigurationURL"),
                    dict("kCFProxyTypeFTP", "f", 21),
                    dict(""),
                    std::nullopt};
  std::vector<ProxyEntry> expected = {Direct{}, Http{"h", 80}, Http{"h", 443}, Socks{"s", 1080}, Pac{"http://p/x.pac"},
                                      Unsupported{}, Unsupported{}, Unsupported{}, Unsupported{}, Unsupported{},
                                      Unsupported{}};
  EXPECT_EQ(entries(list), expected);
}

TEST(SystemProxyRoute, TheFirstDecidingEntryGivesTheRoute) {
  EXPECT_EQ(route_from_entries({Direct{}, Http{"h", 1}}, "/chatgpt.pac", kNoPac), std::nullopt);
  EXPECT_EQ(route_from_entries({Unsupported{}, Http{"::1", 8080}}, "/chatgpt.pac", kNoPac), "http://[::1]:8080");
  EXPECT_EQ(route_from_entries({Socks{"10.0.0.2", 1080}}, "/chatgpt.pac", kNoPac), "socks5h://10.0.0.2:1080");
  EXPECT_EQ(route_from_entries({}, "/chatgpt.pac", kNoPac), std::nullopt);

  std::vector<std::string> asked;
  PacResolver resolver = [&](const std::string& url) -> std::optional<std::vector<ProxyEntry>> {
    asked.push_back(url);
    if (url == "http://direct/x.pac") return std::vector<ProxyEntry>{Direct{}, Http{"h", 1}};
    if (url == "http://nested/x.pac") return std::vector<ProxyEntry>{Pac{"http://direct/x.pac"}, Http{"n", 2}};
    return std::nullopt;
  };
  // The relay's own PAC and a PAC that gives nothing are passed over; a PAC's answer decides.
  EXPECT_EQ(route_from_entries({Pac{"https://relay/chatgpt.pac"}, Pac{"http://broken/x.pac"}, Http{"h", 3}},
                               "/chatgpt.pac", resolver),
            "http://h:3");
  EXPECT_EQ(route_from_entries({Pac{"http://direct/x.pac"}, Http{"h", 3}}, "/chatgpt.pac", resolver), std::nullopt);
  EXPECT_EQ(route_from_entries({Pac{"http://nested/x.pac"}}, "/chatgpt.pac", resolver), "http://n:2");
  EXPECT_EQ(asked, (std::vector<std::string>{"http://broken/x.pac", "http://direct/x.pac", "http://nested/x.pac"}));
}

TEST(SystemProxyRoute, PacAnswersAndTheEvaluatorProcess) {
  EXPECT_EQ(entries(platform::proxies_from_pac_answer("PROXY 10.0.0.1:3128; DIRECT")),
            (std::vector<ProxyEntry>{Http{"10.0.0.1", 3128}, Direct{}}));
  EXPECT_EQ(entries(platform::proxies_from_pac_answer("SOCKS5 [::1]:1080;HTTPS h:443 ; BOGUS x:1")),
            (std::vector<ProxyEntry>{Socks{"::1", 1080}, Http{"h", 443}, Unsupported{}}));

  testing::RelayFixture f;
  const std::string target = commands::openai_initialize_url();
  // Scripts that answer get a deadline a crowded machine keeps; those that never do, a short one.
  auto run = [&](std::string script, std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
    auto list = platform::evaluate_pac_script(script, target, deadline);
    return list ? std::optional(entries(*list)) : std::nullopt;
  };
  EXPECT_EQ(run("function FindProxyForURL(url, host) {"
                " if (shExpMatch(host, '*.chatgpt.com') && dnsDomainIs(host, '.com') && !isPlainHostName(host) &&"
                "     isInNet('10.1.2.3', '10.0.0.0', '255.0.0.0') && url.indexOf('https://') === 0)"
                "   return 'PROXY 10.0.0.1:3128; DIRECT';"
                " return 'DIRECT'; }"),
            (std::vector<ProxyEntry>{Http{"10.0.0.1", 3128}, Direct{}}));
  EXPECT_EQ(run("function FindProxyForURL(url, host) { for (;;) {} }", std::chrono::milliseconds(1500)), std::nullopt);
  EXPECT_EQ(run("function FindProxyForURL(url, host) {", std::chrono::milliseconds(1500)), std::nullopt);
  EXPECT_EQ(run("function FindProxyForURL(url, host) { return typeof window + typeof document + typeof XMLHttpRequest; }"),
            (std::vector<ProxyEntry>{Unsupported{}}));
}

// The system settings through the scutil stand-in; the helper's port is the PAC server's, so a
// wrapper URL of "ours" leads to the original that server holds.
TEST(SystemProxyRoute, SeesThroughOurWrapperAndPassesOverSlowPacs) {
  testing::RelayFixture f;
  testing::HttpTextServer server;
  testing::ScopedEnv port("OXTAVEN_TEST_HELPER_PORT", std::to_string(server.port()));
  auto proxies = f.root / "proxies.txt";
  testing::ScopedEnv settings("OXTAVEN_SCUTIL_PROXY", proxies.string());
  const std::string target = commands::openai_initialize_url();
  auto pac_settings = [&](const std::string& url) {
    write_text(proxies, "<dictionary> {\n  HTTPSEnable : 1\n  HTTPSPort : 8080\n  HTTPSProxy : ::1\n"
                        "  ProxyAutoConfigEnable : 1\n  ProxyAutoConfigURLString : " + url + "\n}\n");
  };

  write_text(proxies, "<dictionary> {\n  HTTPEnable : 0\n}\n");
  EXPECT_EQ(system_route(target, "/chatgpt.pac", std::chrono::seconds(3)), std::nullopt);

  server.route("/oxtaven-original/a.pac", {.body = "function FindProxyForURL(u, h) { return 'DIRECT'; }"});
  server.route("/oxtaven-locale/a.pac", {.body = "function FindProxyForURL(u, h) { return 'PROXY 10.9.9.9:1'; }"});
  pac_settings(macos_proxy_runtime::local_prefix() + "a.pac");
  EXPECT_EQ(system_route(target, "/chatgpt.pac", std::chrono::seconds(3)), std::nullopt);

  server.route("/p.pac", {.body = "function FindProxyForURL(u, h) { return 'PROXY 10.0.0.1:3128; DIRECT'; }"});
  pac_settings(server.url("/p.pac"));
  EXPECT_EQ(system_route(target, "/chatgpt.pac", std::chrono::seconds(3)), "http://10.0.0.1:3128");

  // The relay's PAC, and a PAC that answers too late, give way to the HTTPS proxy.
  pac_settings(server.url("/chatgpt.pac"));
  EXPECT_EQ(system_route(target, "/chatgpt.pac", std::chrono::seconds(3)), "http://[::1]:8080");
  server.route("/slow.pac", {.body = "function FindProxyForURL(u, h) { return 'DIRECT'; }",
                             .delay = std::chrono::milliseconds(1500)});
  pac_settings(server.url("/slow.pac"));
  EXPECT_EQ(system_route(target, "/chatgpt.pac", std::chrono::milliseconds(500)), "http://[::1]:8080");
}

TEST(DirectProbe, RunsCurlWithTheFixedArgumentsAndJudgesTheStatus) {
  testing::RelayFixture f;
  f.tools.replace(tools::Tool::Curl, testing::stand_in_script("curl"));
  auto proxies = f.root / "proxies.txt";
  testing::ScopedEnv settings("OXTAVEN_SCUTIL_PROXY", proxies.string());
  const std::string fixed =
      "scutil --proxy\ncurl\n--silent\n--output\n/dev/null\n--write-out\n%{http_code}\n--connect-timeout\n3\n--max-time\n5\n"
      "--proto\n=https\n--request\nPOST\n--header\ncontent-type: application/json\n--data\n{}\n";

  write_text(proxies, "<dictionary> {\n  HTTPEnable : 0\n}\n");
  struct Case {
    const char* status;
    bool reachable;
  };
  for (auto [status, reachable] : {Case{"200", true}, Case{"401", true}, Case{"403", false}, Case{"000", false}}) {
    testing::ScopedEnv code("OXTAVEN_CURL_STATUS", status);
    f.log.clear();
    EXPECT_EQ(commands::openai_config_reachable(), reachable) << status;
    EXPECT_EQ(f.log.text(), fixed + "https://ab.chatgpt.com/v1/initialize\n");
  }

  write_text(proxies, "<dictionary> {\n  SOCKSEnable : 1\n  SOCKSPort : 1080\n  SOCKSProxy : 10.0.0.2\n}\n");
  testing::ScopedEnv code("OXTAVEN_CURL_STATUS", "401");
  f.log.clear();
  EXPECT_TRUE(commands::openai_config_reachable());
  EXPECT_EQ(f.log.text(), fixed + "--proxy\nsocks5h://10.0.0.2:1080\nhttps://ab.chatgpt.com/v1/initialize\n");
}

}  // namespace
}  // namespace oxtaven::system_proxy_route
