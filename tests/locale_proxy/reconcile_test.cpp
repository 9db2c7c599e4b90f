#include "locale_proxy/reconcile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/paths.h"
#include "locale_proxy/agent_settings.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/pac.h"
#include "locale_proxy/pac_cache.h"
#include "support/fake_network_settings.h"
#include "support/http_text_server.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

using system_locale_proxy::AutoProxy;
using testing::FakeNetworkSettings;

constexpr const char* kHost = "gw.test";
const std::string kSystemText = "<dictionary> {\n  HTTPEnable : 1\n  HTTPProxy : 10.9.9.9\n  HTTPPort : 3128\n}\n";
const std::string kPac = "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:7890\"; }\n";

class ReconcileTest : public ::testing::Test {
 protected:
  Result<SystemProxyStatus> run(bool enabled = true, std::string_view host = kHost) {
    fake_.calls.clear();
    return reconcile(home_.path(), host, enabled, kSystemText, fake_);
  }
  std::string file(std::string_view name) const {
    auto r = fs_ops::read_file(folder_ / name);
    return r ? *r : "<missing>";
  }
  void write(std::string_view name, std::string_view bytes) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / name) << bytes;
  }
  // The wrapper digest a service's current URL names, or "" when it is not one of ours.
  std::string digest_of(const std::string& service) {
    const auto& url = fake_.at(service).proxy.url;
    std::string prefix = local_prefix();
    if (!url || !url->starts_with(prefix)) return "";
    return url->substr(prefix.size(), 64);
  }
  std::size_t locale_files() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) n += e.path().filename().string().starts_with("locale-") && e.path().extension() == ".pac";
    return n;
  }

  testing::TempDir home_;
  std::filesystem::path folder_ = app_identifier_dir(home_.path());
  FakeNetworkSettings fake_;
  testing::HttpTextServer server_;
};

TEST_F(ReconcileTest, TakesOverManualServicesAndBacksThemUp) {
  fake_.add("Ethernet", {}, "HTTPEnable : 1\nHTTPProxy : 127.0.0.1\nHTTPPort : 7890\n");
  fake_.add("Wi-Fi", {"http://old.example/p.pac", false}, std::nullopt);  // unknown to the preferences
  fake_.add("Bridge", {}, "");                                           // known, no proxies
  ASSERT_EQ(run().value(), SystemProxyStatus::Applied);
  for (const char* s : {"Ethernet", "Wi-Fi", "Bridge"}) {
    auto d = digest_of(s);
    ASSERT_EQ(d.size(), 64u) << s;
    EXPECT_EQ(fake_.at(s).proxy, (AutoProxy{local_prefix() + d + ".pac", true}));
    auto original = file(original_file_name(d));
    EXPECT_EQ(file(locale_file_name(d)), wrap_pac(original, kHost).value());
  }
  EXPECT_EQ(file(original_file_name(digest_of("Wi-Fi"))), manual_pac(kSystemText));  // system-wide fallback
  EXPECT_EQ(file(original_file_name(digest_of("Bridge"))), manual_pac(""));            // empty text kept
  EXPECT_EQ(file(original_file_name(digest_of("Ethernet"))), manual_pac(fake_.at("Ethernet").manual.value()));
  EXPECT_EQ(file(kBackupFileName),
            R"({"Bridge":{"url":null,"enabled":false},"Ethernet":{"url":null,"enabled":false},)"
            R"("Wi-Fi":{"url":"http://old.example/p.pac","enabled":false}})");
  EXPECT_EQ(file(kOwnershipFileName), R"({"attempts":{},"yielded":{}})");
  EXPECT_EQ(file(kStatusFileName), R"("applied")");

  // A steady-state run only reads.
  ASSERT_EQ(run().value(), SystemProxyStatus::Applied);
  EXPECT_EQ(fake_.count("set_auto_proxy:Ethernet") + fake_.count("set_auto_proxy:Wi-Fi") +
                fake_.count("set_auto_proxy:Bridge"),
            0);
  // Off gives every service back. A service that had no URL is switched off and keeps ours, so
  // its pair stays; every other pair goes.
  const std::string ethernet_url = fake_.at("Ethernet").proxy.url.value();
  const std::string wifi_digest = digest_of("Wi-Fi");
  ASSERT_EQ(run(false).value(), SystemProxyStatus::Removed);
  EXPECT_EQ(fake_.at("Ethernet").proxy, (AutoProxy{ethernet_url, false}));
  EXPECT_EQ(fake_.at("Wi-Fi").proxy, (AutoProxy{"http://old.example/p.pac", false}));
  EXPECT_EQ(file(kBackupFileName), "{}");
  EXPECT_EQ(file(kStatusFileName), R"("removed")");
  EXPECT_EQ(locale_files(), 2u);
  EXPECT_EQ(file(locale_file_name(wifi_digest)), "<missing>");
  EXPECT_EQ(file(original_file_name(wifi_digest)), "<missing>");
  EXPECT_NE(file(locale_file_name(digest_of("Ethernet"))), "<missing>");
}

TEST_F(ReconcileTest, RemotePacOfTheRelayHostIsOurs) {
  fake_.add("A", {"https://gw.test/chatgpt.pac?v=2", true});
  fake_.add("B", {"https://other.test/chatgpt.pac", false}, "");  // another host's: foreign
  write(kBackupFileName, R"({"A":{"url":"http://user.example/a.pac","enabled":false}})");
  ASSERT_EQ(run().value(), SystemProxyStatus::Applied);
  EXPECT_EQ(fake_.at("A").proxy.url.value().rfind(local_prefix(), 0), 0u);
  EXPECT_EQ(file(kBackupFileName),
            R"({"A":{"url":"http://user.example/a.pac","enabled":false},)"
            R"("B":{"url":"https://other.test/chatgpt.pac","enabled":false}})");
  ASSERT_EQ(run(false).value(), SystemProxyStatus::Removed);
  EXPECT_EQ(fake_.at("A").proxy, (AutoProxy{"http://user.example/a.pac", false}));
  EXPECT_EQ(fake_.at("B").proxy, (AutoProxy{"https://other.test/chatgpt.pac", false}));
}

TEST_F(ReconcileTest, RelayOffRules) {
  fake_.add("Ours", {local_prefix() + std::string(64, 'a') + ".pac", true});
  fake_.add("Theirs", {"http://their.example/p.pac", true});
  write(kBackupFileName, R"({"Theirs":{"url":"x","enabled":true}})");
  write(kOwnershipFileName, R"({"attempts":{"Theirs":"d"},"yielded":{"Theirs":"d"}})");
  ASSERT_EQ(run(false).value(), SystemProxyStatus::Removed);
  // Ours without a backup entry: switched off, URL left in place.
  EXPECT_EQ(fake_.at("Ours").proxy, (AutoProxy{local_prefix() + std::string(64, 'a') + ".pac", false}));
  EXPECT_EQ(fake_.count("set_auto_proxy:Theirs"), 0);
  EXPECT_EQ(fake_.at("Theirs").proxy, (AutoProxy{"http://their.example/p.pac", true}));
  EXPECT_EQ(file(kBackupFileName), "{}");
  EXPECT_EQ(file(kOwnershipFileName), R"({"attempts":{},"yielded":{}})");
}

TEST_F(ReconcileTest, YieldsToAForeignPacThatComesBackAndRetakesWhenItChanges) {
  server_.route("/user.pac", {200, kPac});
  const std::string user_url = server_.url("/user.pac");
  fake_.add("Wi-Fi", {user_url, true});
  ASSERT_EQ(run().value(), SystemProxyStatus::Applied);
  const std::string d = original_digest(user_url, kPac);
  EXPECT_EQ(file(kOwnershipFileName), R"({"attempts":{"Wi-Fi":")" + d + R"("},"yielded":{}})");

  fake_.at("Wi-Fi").proxy = {user_url, true};  // another program puts the user's PAC back
  ASSERT_EQ(run().value(), SystemProxyStatus::Foreign);
  EXPECT_EQ(fake_.at("Wi-Fi").proxy, (AutoProxy{user_url, true}));
  EXPECT_EQ(fake_.count("set_auto_proxy:Wi-Fi"), 0);
  EXPECT_EQ(file(kOwnershipFileName), R"({"attempts":{"Wi-Fi":")" + d + R"("},"yielded":{"Wi-Fi":")" + d + R"("}})");
  EXPECT_EQ(run().value(), SystemProxyStatus::Foreign);
  EXPECT_EQ(file(kStatusFileName), R"("foreign")");

  server_.route("/user.pac", {200, kPac + "// changed\n"});
  ASSERT_EQ(run().value(), SystemProxyStatus::Applied);
  EXPECT_EQ(digest_of("Wi-Fi").size(), 64u);
  // The yield stays recorded while the service is taken over with another digest.
  EXPECT_NE(file(kOwnershipFileName).find(R"("yielded":{"Wi-Fi":")" + d), std::string::npos);
}

TEST_F(ReconcileTest, UnusablePacsLeaveTheServiceAlone) {
  server_.route("/broken.pac", {200, "function FindProxyForURL(url, host) {"});
  fake_.add("Missing", {server_.url("/missing.pac"), true});
  fake_.add("Credentials", {"http://u:p@127.0.0.1:1/p.pac", true});
  fake_.add("Broken", {server_.url("/broken.pac"), true});
  fake_.add("Manual", {}, "");
  ASSERT_EQ(run().value(), SystemProxyStatus::Foreign);
  for (const char* s : {"Missing", "Credentials", "Broken"}) EXPECT_EQ(fake_.count(std::string("set_auto_proxy:") + s), 0) << s;
  EXPECT_EQ(digest_of("Manual").size(), 64u);
  EXPECT_EQ(file(kBackupFileName), R"({"Manual":{"url":null,"enabled":false}})");
}

TEST_F(ReconcileTest, AgentFileAndStateFileRules) {
  fake_.add("Wi-Fi", {}, "");
  ASSERT_EQ(run().value(), SystemProxyStatus::Applied);
  write(std::string(system_locale_proxy::kAgentFileName), R"({"enabled":false,"host":"gw.test"})");
  EXPECT_EQ(run(true).value(), SystemProxyStatus::Removed);
  EXPECT_EQ(fake_.at("Wi-Fi").proxy.enabled, false);

  struct Case {
    std::string_view file;
    std::string_view bytes;
  };
  const Case cases[] = {
      {system_locale_proxy::kAgentFileName, "not json"},
      {kBackupFileName, R"({"Wi-Fi":{"url":null}})"},
      {kOwnershipFileName, R"({"attempts":{}})"},
      {kBackupFileName, "[]"},
  };
  for (const auto& c : cases) {
    write(c.file, c.bytes);
    for (bool on : {true, false}) {
      auto r = run(on);
      ASSERT_FALSE(r) << c.bytes;
      EXPECT_EQ(r.error(), "代理备份无法读取，已保留当前网络设置") << c.bytes;
      EXPECT_EQ(fake_.calls.size(), 0u) << c.bytes;
    }
    std::filesystem::remove(folder_ / c.file);
  }
  std::filesystem::create_directory(folder_ / kOwnershipFileName);
  EXPECT_EQ(run().error(), "无法读取代理备份");
}

TEST_F(ReconcileTest, NoServicesIsRemovedAndKeeps32Pairs) {
  std::filesystem::create_directories(folder_);
  for (int i = 0; i < 40; ++i) {
    char stem[65];
    std::snprintf(stem, sizeof stem, "%064x", i);
    std::ofstream(folder_ / locale_file_name(stem)) << i;
    std::ofstream(folder_ / original_file_name(stem)) << i;
  }
  ASSERT_EQ(run().value(), SystemProxyStatus::Removed);
  EXPECT_EQ(locale_files(), 32u);
  EXPECT_EQ(file(kBackupFileName), "{}");
  EXPECT_EQ(file(kOwnershipFileName), R"({"attempts":{},"yielded":{}})");
  EXPECT_EQ(file(kStatusFileName), R"("removed")");
}

TEST_F(ReconcileTest, FailureInTheMiddleKeepsWhatWasDone) {
  fake_.add("A", {}, "");
  fake_.add("B", {"http://b.example/p.pac", false}, "");
  write(kStatusFileName, R"("removed")");
  fake_.failures["set_auto_proxy:B"] = "修改网络设置失败: boom";
  EXPECT_EQ(run().error(), "修改网络设置失败: boom");
  EXPECT_EQ(digest_of("A").size(), 64u);
  // B's backup entry was written before its setting was to change.
  EXPECT_EQ(file(kBackupFileName),
            R"({"A":{"url":null,"enabled":false},"B":{"url":"http://b.example/p.pac","enabled":false}})");
  EXPECT_EQ(file(kStatusFileName), R"("removed")");
  EXPECT_EQ(file(kOwnershipFileName), "<missing>");

  for (const char* op : {"services", "auto_proxy:A", "manual:A"}) {
    FakeNetworkSettings::Service a = fake_.at("A");
    fake_.at("A").proxy = {};
    fake_.failures = {{op, "读取网络设置失败: x"}};
    EXPECT_EQ(run().error(), "读取网络设置失败: x") << op;
    fake_.at("A") = a;
  }
  fake_.failures.clear();
  ASSERT_EQ(run(false).value(), SystemProxyStatus::Removed);
  EXPECT_FALSE(fake_.at("A").proxy.enabled);
  EXPECT_EQ(fake_.at("B").proxy, (AutoProxy{"http://b.example/p.pac", false}));
}

TEST_F(ReconcileTest, SwitchingOffGivesEveryOtherServiceBackThenReportsTheFirstError) {
  for (const char* name : {"A", "B", "C", "D"}) fake_.add(name, {}, "");
  ASSERT_EQ(run().value(), SystemProxyStatus::Applied);
  const std::string backup = file(kBackupFileName);
  for (const char* op : {"auto_proxy:B", "set_auto_proxy:B"}) {
    fake_.failures = {{op, "读取网络设置失败: B"}, {"set_auto_proxy:C", "修改网络设置失败: C"}};
    EXPECT_EQ(run(false).error(), "读取网络设置失败: B") << op;
    EXPECT_EQ(fake_.count("set_auto_proxy:D"), 1) << op;
    EXPECT_FALSE(fake_.at("A").proxy.enabled) << op;
    EXPECT_FALSE(fake_.at("D").proxy.enabled) << op;
    EXPECT_TRUE(fake_.at("B").proxy.enabled) << op;
    // B and C keep their backup entries for the next run.
    EXPECT_EQ(file(kBackupFileName), backup) << op;
    EXPECT_EQ(file(kStatusFileName), R"("applied")") << op;
  }
  fake_.failures.clear();
  ASSERT_EQ(run(false).value(), SystemProxyStatus::Removed);
  for (const char* name : {"A", "B", "C", "D"}) EXPECT_FALSE(fake_.at(name).proxy.enabled) << name;
  EXPECT_EQ(file(kBackupFileName), "{}");
}

TEST_F(ReconcileTest, ACrashBetweenUrlAndSwitchStillGivesTheUserSettingBack) {
  // The real tool: the URL is set, then switching it on fails, as a crash there would leave it.
  testing::StandInTools tools;
  auto state = home_ / "services.tsv";
  std::ofstream(state) << "Wi-Fi\t1\thttp://user.example/u.pac\tNo\n";
  testing::ScopedEnv state_env("OXTAVEN_NETWORKSETUP_STATE", state.string());
  system_locale_proxy::MacNetworkSettings mac;
  {
    testing::ScopedEnv prefs("OXTAVEN_TEST_SC_PREFERENCES", (home_ / "none.plist").string());
    testing::ScopedEnv fail("OXTAVEN_NETWORKSETUP_FAIL", "-setautoproxystate Wi-Fi on");
    EXPECT_EQ(reconcile(home_.path(), kHost, true, kSystemText, mac).error(), "修改网络设置失败: ** Error: stand-in failure");
  }
  EXPECT_EQ(mac.auto_proxy("Wi-Fi").value().url.value().rfind(local_prefix(), 0), 0u);
  ASSERT_EQ(reconcile(home_.path(), kHost, false, kSystemText, mac).value(), SystemProxyStatus::Removed);
  EXPECT_EQ(mac.auto_proxy("Wi-Fi").value(), (AutoProxy{"http://user.example/u.pac", false}));
}

TEST_F(ReconcileTest, RunsWaitForTheLock) {
  fake_.add("Wi-Fi", {}, "");
  std::filesystem::create_directories(folder_);
  auto held = FileLock::acquire(folder_ / kLockFileName);
  ASSERT_TRUE(held);
  auto pending = std::async(std::launch::async, [&] { return reconcile(home_.path(), kHost, true, kSystemText, fake_); });
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(file(kStatusFileName), "<missing>");
  held = std::unexpected(std::string());  // release
  EXPECT_EQ(pending.get().value(), SystemProxyStatus::Applied);
}

TEST(Sync, RefusesBeforeTouchingAnything) {
  testing::TempDir home;
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv port(kTestHelperPortVariable, "1");  // nothing listens there
  FakeNetworkSettings fake;
  EXPECT_EQ(sync("bad_host", false, fake).error(), "网关地址无效");
  EXPECT_EQ(sync("gw.test", true, fake).error(), "中文网络助手尚未启动，已保留原网络设置");
  {
    tools::ScopedOverride scutil(tools::Tool::Scutil, home / "missing-tool");
    EXPECT_EQ(sync("gw.test", false, fake).error(), "无法读取网络设置");
  }
  testing::StandInTools tools;
  {
    testing::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(sync("gw.test", false, fake).error(), "HOME is not set");
  }
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(sync("gw.test", false, fake).value(), SystemProxyStatus::Removed);
}

}  // namespace
}  // namespace oxtaven::macos_proxy_runtime
