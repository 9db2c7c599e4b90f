#include "locale_proxy/network_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "platform/system_preferences.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::system_locale_proxy {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(ServiceList, LegendDroppedStarsRemovedOrderKept) {
  struct Case {
    std::string_view output;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n*Ethernet\r\n\n Spaced \n",
       {"Wi-Fi", "Ethernet", " Spaced "}},
      {"Wi-Fi\nEthernet", {"Ethernet"}},  // the first line goes whatever it holds
      {"legend\n*\n**Two\n", {"", "*Two"}},
      {"", {}},
      {"legend only", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_service_list(c.output), c.names) << c.output;
}

TEST(AutoProxyOutput, UrlAndEnabled) {
  struct Case {
    std::string_view output;
    std::optional<std::string> url;
    bool enabled;
  };
  const Case cases[] = {
      {"URL: http://pac.example/p.pac\nEnabled: Yes\n", "http://pac.example/p.pac", true},
      {"URL: (null)\nEnabled: No\n", std::nullopt, false},
      {"URL:    \nEnabled: yes\n", std::nullopt, false},
      {"URL:\t x \r\nEnabled: YES", "x", false},
      {" URL: x\n Enabled: Yes\n", std::nullopt, false},  // a key after a space is not recognised
      {"Enabled: Yes\n", std::nullopt, true},
      {"URL: a\nURL: b\nEnabled: No\nEnabled: Yes\n", "a", false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto p = parse_auto_proxy_output(c.output);
    EXPECT_EQ(p.url, c.url) << c.output;
    EXPECT_EQ(p.enabled, c.enabled) << c.output;
  }
}

class MacNetworkSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(state_) << "Wi-Fi\t1\t(null)\tNo\n"
                          << "USB LAN\t0\thttp://pac.example/a.pac\tYes\n"
                          << "-evil\t1\t(null)\tNo\n";
  }
  std::string state() const { return *fs_ops::read_file(state_); }

  TempDir dir_;
  std::filesystem::path state_ = dir_ / "services.tsv";
  testing::StandInTools tools_;
  ScopedEnv env_{"OXTAVEN_NETWORKSETUP_STATE", state_.string()};
  testing::ToolLog log_{dir_ / "tools.log"};
  MacNetworkSettings settings_;
};

TEST_F(MacNetworkSettingsTest, ListsAndReadsServices) {
  auto services = settings_.services();
  ASSERT_TRUE(services) << services.error();
  // The service whose name would read as an option is never handed to the tool.
  EXPECT_EQ(*services, (std::vector<std::string>{"Wi-Fi", "USB LAN"}));
  EXPECT_EQ(settings_.auto_proxy("USB LAN"), (AutoProxy{"http://pac.example/a.pac", true}));
  EXPECT_EQ(settings_.auto_proxy("Wi-Fi"), (AutoProxy{std::nullopt, false}));
  EXPECT_FALSE(settings_.auto_proxy("wi-fi"));
  EXPECT_FALSE(settings_.auto_proxy("-evil"));
  EXPECT_EQ(log_.text().find("-evil"), std::string::npos);
}

TEST_F(MacNetworkSettingsTest, SetsUrlThenStateOrOnlySwitchesOff) {
  ASSERT_TRUE(settings_.set_auto_proxy("Wi-Fi", {"http://127.0.0.1:1/x.pac", false}));
  EXPECT_EQ(settings_.auto_proxy("Wi-Fi"), (AutoProxy{"http://127.0.0.1:1/x.pac", false}));
  log_.clear();
  // No URL: switched off whatever `enabled` says, the stored URL stays.
  ASSERT_TRUE(settings_.set_auto_proxy("USB LAN", {std::nullopt, true}));
  EXPECT_EQ(settings_.auto_proxy("USB LAN"), (AutoProxy{"http://pac.example/a.pac", false}));
  EXPECT_EQ(log_.text(), "networksetup -setautoproxystate USB LAN off\nnetworksetup -getautoproxyurl USB LAN\n");
}

TEST_F(MacNetworkSettingsTest, ErrorTexts) {
  {
    ScopedEnv fail("OXTAVEN_NETWORKSETUP_FAIL", "-setautoproxyurl");
    log_.clear();
    auto r = settings_.set_auto_proxy("Wi-Fi", {"http://x/p.pac", true});
    EXPECT_EQ(r.error(), "修改网络设置失败: ** Error: stand-in failure");
    EXPECT_EQ(log_.text(), "networksetup -setautoproxyurl Wi-Fi http://x/p.pac\n");  // state not run
  }
  {
    ScopedEnv fail("OXTAVEN_NETWORKSETUP_FAIL", "-list");
    EXPECT_EQ(settings_.services().error(), "修改网络设置失败: ** Error: stand-in failure");
  }
  tools::ScopedOverride missing(tools::Tool::Networksetup, dir_ / "no-such-tool");
  EXPECT_EQ(settings_.services().error().rfind("读取网络设置失败: ", 0), 0u);
}

std::filesystem::path prefs_fixture(std::string_view name) {
  return std::filesystem::path(OXTAVEN_TEST_FIXTURES) / "network_preferences" / name;
}

TEST(ManualSettings, RendersScutilLineForm) {
  ScopedEnv prefs(platform::kTestPreferencesVariable, prefs_fixture("preferences.plist").string());
  auto wifi = macos_proxy_runtime::service_manual_settings("Wi-Fi");
  ASSERT_TRUE(wifi) << wifi.error();
  // Numbers as integers, strings as they are; the boolean and the fractional number give no line;
  // positions count the skipped number.
  EXPECT_EQ(wifi->value(),
            "HTTPEnable : 1\nHTTPProxy : 127.0.0.1\nHTTPPort : 7890\nHTTPSEnable : 1\nHTTPSProxy : ::1\n"
            "HTTPSPort : 7891\nExcludeSimpleHostnames : 1\nExceptionsList : <array> {\n0 : *.local\n"
            "2 : 10.0.0.0/8\n}\n");
  EXPECT_EQ(macos_proxy_runtime::service_manual_settings("Ethernet").value(), std::optional<std::string>(""));
  EXPECT_EQ(macos_proxy_runtime::service_manual_settings("Thunderbolt Bridge").value(),
            std::optional<std::string>("HTTPEnable : 0\n"));
  EXPECT_EQ(macos_proxy_runtime::service_manual_settings("wi-fi").value(), std::nullopt);
}

TEST(ManualSettings, MissingAndBrokenPreferences) {
  TempDir dir;
  {
    ScopedEnv prefs(platform::kTestPreferencesVariable, prefs_fixture("no_services.plist").string());
    EXPECT_EQ(macos_proxy_runtime::service_manual_settings("Wi-Fi").value(), std::nullopt);
  }
  {
    ScopedEnv prefs(platform::kTestPreferencesVariable, (dir / "absent.plist").string());
    EXPECT_EQ(macos_proxy_runtime::service_manual_settings("Wi-Fi").value(), std::nullopt);
  }
  {
    ScopedEnv prefs(platform::kTestPreferencesVariable, prefs_fixture("not_a_dictionary.plist").string());
    EXPECT_EQ(macos_proxy_runtime::service_manual_settings("Wi-Fi").error(), "网络服务配置无效");
  }
  std::ofstream(dir / "garbage.plist") << "not a plist";
  ScopedEnv prefs(platform::kTestPreferencesVariable, (dir / "garbage.plist").string());
  EXPECT_EQ(macos_proxy_runtime::service_manual_settings("Wi-Fi").error(), "无法读取网络服务配置");
}

}  // namespace
}  // namespace oxtaven::system_locale_proxy
