// The user launch agent: its two property-list forms byte for byte, and loading through the
// launchctl stand-in.
#include "relay_control/launch_agent.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "relay_control/relay_fixture.h"

namespace oxtaven::system_locale_proxy {
namespace {

using testing::read_text;
using testing::write_text;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

TEST(LaunchAgentText, SyncAndHelperFormsAreExact) {
  const std::string label = std::string(app_identifier()) + ".chatgpt-proxy";
  EXPECT_EQ(agent_label(), label);
  EXPECT_EQ(agent_plist_text("/Apps/A&B <x> \"q\" 'a'/oxtaven", "abc"),
            kHead + "<!-- Oxtaven binary: abc -->\n<dict>\n"
                    "  <key>Label</key><string>" + label + "</string>\n"
                    "  <key>ProgramArguments</key>\n"
                    "  <array><string>/Apps/A&amp;B &lt;x&gt; \"q\" 'a'/oxtaven</string>"
                    "<string>--oxtaven-sync-chatgpt-proxy</string></array>\n"
                    "  <key>WatchPaths</key>\n"
                    "  <array><string>/Library/Preferences/SystemConfiguration/preferences.plist</string></array>\n"
                    "  <key>RunAtLoad</key><true/>\n"
                    "  <key>ThrottleInterval</key><integer>10</integer>\n"
                    "  <key>ProcessType</key><string>Background</string>\n"
                    "</dict>\n</plist>\n");
  EXPECT_EQ(agent_plist_text("/A/MacOS/oxtaven-locale-helper", ""),
            kHead + "<!-- Oxtaven binary:  -->\n<dict>\n"
                    "  <key>Label</key><string>" + label + "</string>\n"
                    "  <key>ProgramArguments</key>\n"
                    "  <array><string>/A/MacOS/oxtaven-locale-helper</string>"
                    "<string>--oxtaven-sync-chatgpt-proxy</string></array>\n"
                    "  <key>RunAtLoad</key><true/>\n"
                    "  <key>KeepAlive</key><true/>\n"
                    "  <key>ThrottleInterval</key><integer>10</integer>\n"
                    "  <key>ProcessType</key><string>Background</string>\n"
                    "</dict>\n</plist>\n");
}

TEST(LaunchAgent, InstallWritesLoadsOnceAndReloadsOnChange) {
  testing::RelayFixture f;
  const std::string uid = std::to_string(::getuid());
  ASSERT_TRUE(install_agent(f.home, "gw.example", f.helper.string()));
  EXPECT_EQ(read_text(f.agent_file()), R"({"host":"gw.example"})");
  EXPECT_EQ(read_text(f.plist()), agent_plist_text(f.helper.string(), sha256_hex("helper v1")));
  EXPECT_EQ(f.log.text(), "launchctl bootout gui/" + uid + "/" + agent_label() + "\nlaunchctl bootstrap gui/" + uid +
                              " " + f.plist().string() + "\n");

  // Same input: the file is written again, the list is left alone and nothing is reloaded.
  f.log.clear();
  write_text(f.agent_file(), R"({"enabled":false,"host":"gw.example"})");
  ASSERT_TRUE(install_agent(f.home, "gw.example", f.helper.string()));
  EXPECT_EQ(read_text(f.agent_file()), R"({"host":"gw.example"})");
  EXPECT_EQ(f.log.text(), "");

  // A changed executable at the same path changes the digest line: rewritten and reloaded.
  write_text(f.helper, "helper v2");
  ASSERT_TRUE(install_agent(f.home, "gw.example", f.helper.string()));
  EXPECT_EQ(read_text(f.plist()), agent_plist_text(f.helper.string(), sha256_hex("helper v2")));
  EXPECT_NE(f.log.text().find("bootstrap"), std::string::npos);
}

TEST(LaunchAgent, FailedBootstrapRemovesTheListSoTheNextCallLoadsAgain) {
  testing::RelayFixture f;
  // An id that prints nothing gives the domain "gui/", which launchctl refuses.
  write_text(f.root / "id", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(f.root / "id", std::filesystem::perms::owner_all);
  {
    tools::ScopedOverride id(tools::Tool::Id, f.root / "id");
    EXPECT_EQ(install_agent(f.home, "gw.example", f.helper.string()).error(), "启用后台网络设置失败");
    EXPECT_EQ(f.log.text(), "launchctl bootout gui//" + agent_label() + "\nlaunchctl bootstrap gui/ " +
                                f.plist().string() + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(f.plist()));
  EXPECT_EQ(read_text(f.agent_file()), R"({"host":"gw.example"})");
  f.log.clear();
  ASSERT_TRUE(install_agent(f.home, "gw.example", f.helper.string()));
  EXPECT_NE(f.log.text().find("bootstrap"), std::string::npos);
}

TEST(LaunchAgent, RemoveAndRetire) {
  testing::RelayFixture f;
  // Nothing there: success without launchctl.
  ASSERT_TRUE(remove_agent(f.home));
  ASSERT_TRUE(remove_legacy_registration(f.home));
  EXPECT_EQ(f.log.text(), "");

  // A helper-form agent is not retired; a sync-form one is unloaded and deleted.
  ASSERT_TRUE(install_agent(f.home, "gw.example", f.helper.string()));
  f.log.clear();
  ASSERT_TRUE(retire_legacy_gui_agent(f.home));
  EXPECT_TRUE(std::filesystem::exists(f.plist()));
  EXPECT_EQ(f.log.text(), "");
  write_text(f.plist(), agent_plist_text(f.main_exe.string(), ""));
  ASSERT_TRUE(retire_legacy_gui_agent(f.home));
  EXPECT_FALSE(std::filesystem::exists(f.plist()));
  EXPECT_EQ(f.log.text(), "launchctl bootout gui/" + std::to_string(::getuid()) + "/" + agent_label() + "\n");

  // remove_agent deletes both files and unloads.
  ASSERT_TRUE(install_agent(f.home, "gw.example", f.helper.string()));
  f.log.clear();
  ASSERT_TRUE(remove_agent(f.home));
  EXPECT_FALSE(std::filesystem::exists(f.plist()));
  EXPECT_FALSE(std::filesystem::exists(f.agent_file()));
  EXPECT_NE(f.log.text().find("launchctl bootout"), std::string::npos);
}

}  // namespace
}  // namespace oxtaven::system_locale_proxy
