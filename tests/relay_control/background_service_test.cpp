// Helper registration: the service-status decision tree over a fake service-management API,
// the window-start refresh, and switching the relay on and off.
#include "relay_control/background_service.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "relay_control/relay_fixture.h"

namespace oxtaven::macos_background_service {
namespace {

using platform::kServiceEnabled;
using platform::kServiceNotFound;
using platform::kServiceNotRegistered;
using platform::kServiceRequiresApproval;
using testing::read_text;
using testing::write_text;
using Calls = std::vector<std::string>;

std::string marker_for(const testing::RelayFixture& f) {
  return f.helper.string() + "\n" + sha256_hex("helper v1") + "\n" + sha256_hex("main program v1");
}

TEST(HelperPath, FindsTheHelperBesideTheMainExecutableInMacOS) {
  testing::RelayFixture f;
  auto s = f.services();
  EXPECT_EQ(helper_path(s).value(), f.helper);

  struct Case {
    std::filesystem::path exe;
    std::string error;
  };
  write_text(f.root / "NotMacOS" / "oxtaven-locale-helper", "x");
  const Case cases[] = {
      {"/Volumes/Oxtaven/Oxtaven.app/Contents/MacOS/oxtaven", "请先将 Oxtaven 安装到电脑后再运行"},
      {f.root / "NotMacOS" / "oxtaven", "当前安装缺少中文网络助手，请重新安装 Oxtaven"},
      {f.root / "Other.app" / "Contents" / "MacOS" / "oxtaven", "当前安装缺少中文网络助手，请重新安装 Oxtaven"},
      {"oxtaven", "无法找到后台助手"},
  };
  for (const auto& c : cases) {
    s.current_executable = [&]() -> Result<std::filesystem::path> { return c.exe; };
    EXPECT_EQ(helper_path(s).error(), c.error) << c.exe;
  }
  // "/VolumesX" is not the disk-image folder.
  s.current_executable = []() -> Result<std::filesystem::path> { return "/VolumesX/MacOS/oxtaven"; };
  EXPECT_EQ(helper_path(s).error(), "当前安装缺少中文网络助手，请重新安装 Oxtaven");
}

TEST(Register, DecisionTreeOverTheServiceStatus) {
  struct Case {
    const char* name;
    std::deque<int> statuses;
    bool marker_matches;
    bool register_ok, unregister_ok;
    Calls calls;  // after the service lookup
    std::string error;
    bool marker_written;
  };
  const Case cases[] = {
      {"enabled, marker equal", {kServiceEnabled}, true, true, true, {"status"}, "", false},
      {"enabled, marker changed", {kServiceEnabled}, false, true, true, {"status", "unregister", "register", "status"}, "", true},
      {"enabled, unregister refused", {kServiceEnabled}, false, true, false, {"status", "unregister"}, "无法更新中文网络助手的后台注册", false},
      {"not found", {kServiceNotFound, kServiceEnabled}, false, true, true, {"status", "register", "status"}, "", true},
      {"not registered", {kServiceNotRegistered, kServiceEnabled}, true, true, true, {"status", "register", "status"}, "", true},
      {"register refused", {kServiceNotFound}, false, false, true, {"status", "register"}, "中文网络助手注册失败，已保留原网络设置", false},
      {"still waiting", {kServiceNotFound, kServiceRequiresApproval}, false, true, true, {"status", "register", "status"}, "中文网络助手等待系统允许后台运行", false},
  };
  for (const auto& c : cases) {
    testing::RelayFixture f;
    std::filesystem::create_directories(f.folder());
    f.api.statuses = c.statuses;
    f.api.register_ok = c.register_ok;
    f.api.unregister_ok = c.unregister_ok;
    if (c.marker_matches) write_text(marker_path(f.home), marker_for(f));
    // A helper-form launch agent left over from the fallback is removed after registering.
    system_locale_proxy::install_agent(f.home, "gw.example", f.helper.string());
    f.log.clear();

    auto r = register_helper(f.home, "gw.example", f.helper, f.services());
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.name;
    Calls expected{"service:" + helper_plist_name()};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(f.api.calls, expected) << c.name;
    if (c.marker_written) {
      EXPECT_EQ(read_text(marker_path(f.home)), marker_for(f)) << c.name;
      EXPECT_FALSE(std::filesystem::exists(f.plist())) << c.name;
    } else {
      EXPECT_EQ(std::filesystem::exists(marker_path(f.home)), c.marker_matches) << c.name;
      EXPECT_TRUE(std::filesystem::exists(f.plist())) << c.name;
    }
    EXPECT_TRUE(f.syncs.empty()) << c.name;
  }
}

TEST(Register, ApprovalSwitchesTheRelayOffAndAMissingServiceFails) {
  testing::RelayFixture f;
  std::filesystem::create_directories(f.folder());
  f.api.statuses = {kServiceRequiresApproval};
  EXPECT_EQ(register_helper(f.home, "gw.example", f.helper, f.services()).error(), "中文网络助手的后台运行尚未获系统允许");
  EXPECT_EQ(read_text(f.agent_file()), R"({"enabled":false,"host":"gw.example"})");
  EXPECT_EQ(f.syncs, Calls{"gw.example off"});

  f.sync_error = "无法读取网络设置";
  EXPECT_EQ(register_helper(f.home, "gw.example", f.helper, f.services()).error(), "无法读取网络设置");

  f.api.has_service = false;
  EXPECT_EQ(register_helper(f.home, "gw.example", f.helper, f.services()).error(), "无法注册中文网络助手");
}

TEST(Register, RetiresASyncModeAgentFirst) {
  testing::RelayFixture f;
  std::filesystem::create_directories(f.folder());
  write_text(f.plist(), system_locale_proxy::agent_plist_text(f.main_exe.string(), ""));
  f.api.statuses = {kServiceEnabled};
  write_text(marker_path(f.home), marker_for(f));
  ASSERT_TRUE(register_helper(f.home, "gw.example", f.helper, f.services()));
  EXPECT_FALSE(std::filesystem::exists(f.plist()));
}

TEST(Register, WithoutTheServiceApiTheLaunchAgentRunsTheHelper) {
  testing::RelayFixture f;
  ASSERT_TRUE(register_helper(f.home, "gw.example", f.helper, f.services(false)));
  EXPECT_EQ(read_text(f.agent_file()), R"({"host":"gw.example"})");
  EXPECT_EQ(read_text(f.plist()), system_locale_proxy::agent_plist_text(f.helper.string(), sha256_hex("helper v1")));
}

TEST(Refresh, FollowsTheAgentSettingsFile) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::string error;
    bool registers;
  };
  const Case cases[] = {
      {"missing: created on", std::nullopt, "", true},
      {"off", R"({"enabled":false})", "", false},
      {"not a boolean counts as on", R"({"enabled":"no","host":"gw.example"})", "", true},
      {"host not a string", R"({"host":5})", "后台地址无效", false},
      {"host invalid", R"({"host":"a_b"})", "后台地址无效", false},
      {"not JSON", "{", "无法读取后台设置", false},
  };
  for (const auto& c : cases) {
    testing::RelayFixture f;
    if (c.file) write_text(f.agent_file(), *c.file);
    f.api.statuses = {kServiceNotFound, kServiceEnabled};
    auto r = refresh_existing(f.services());
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.name;
    EXPECT_EQ(f.api.calls.size() > 1, c.registers) << c.name;
    if (!c.file) {
      // The account gateway's host, switched on.
      auto file = system_locale_proxy::parse_agent_file(read_text(f.agent_file()));
      ASSERT_TRUE(file && file->enabled && file->host);
      EXPECT_EQ(read_text(f.agent_file()), system_locale_proxy::agent_file_bytes(*file->host, true));
    }
  }
}

TEST(Refresh, ASilentHelperGetsTheUserSettingsGivenBack) {
  testing::RelayFixture f;
  write_text(f.agent_file(), R"({"enabled":true,"host":"gw.example"})");
  f.api.statuses = {kServiceNotFound, kServiceEnabled};
  f.ready = false;
  EXPECT_EQ(refresh_existing(f.services()).error(), "中文网络助手未响应，已恢复原网络设置");
  EXPECT_EQ(f.syncs, Calls{"gw.example off"});
  // The wish stays on, so a helper that comes back takes the services over again.
  EXPECT_EQ(read_text(f.agent_file()), R"({"enabled":true,"host":"gw.example"})");

  // A failing registration is still the error reported, after giving back.
  f.syncs.clear();
  f.api.statuses = {kServiceNotFound};
  f.api.register_ok = false;
  EXPECT_EQ(refresh_existing(f.services()).error(), "中文网络助手注册失败，已保留原网络设置");
  EXPECT_EQ(f.syncs, Calls{"gw.example off"});

  // Giving back fails: that error is the one reported.
  f.api.register_ok = true;
  f.api.statuses = {kServiceNotFound, kServiceEnabled};
  f.sync_error = "无法读取网络设置";
  EXPECT_EQ(refresh_existing(f.services()).error(), "无法读取网络设置");

  // Awaiting approval already switched the relay off and gave the settings back once.
  f.syncs.clear();
  f.sync_error.clear();
  f.api.statuses = {kServiceRequiresApproval};
  EXPECT_EQ(refresh_existing(f.services()).error(), "中文网络助手的后台运行尚未获系统允许");
  EXPECT_EQ(f.syncs, Calls{"gw.example off"});
}

TEST(Refresh, DoesNothingWithoutAHelperOrFromAVolumesFolder) {
  testing::RelayFixture f;
  auto s = f.services();
  for (std::filesystem::path exe : {f.root / "elsewhere" / "oxtaven", f.root / "Volumes" / "MacOS" / "oxtaven"}) {
    write_text(exe.parent_path() / "oxtaven-locale-helper", "helper v1");
    s.current_executable = [&]() -> Result<std::filesystem::path> { return exe; };
    ASSERT_TRUE(refresh_existing(s)) << exe;
  }
  EXPECT_FALSE(std::filesystem::exists(f.agent_file()));
  EXPECT_TRUE(f.api.calls.empty());
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(refresh_existing(f.services()).error(), "HOME is not set");
}

TEST(Install, RegistersAndWaitsForTheHelper) {
  testing::RelayFixture f;
  f.api.statuses = {kServiceNotFound, kServiceEnabled};
  ASSERT_TRUE(install(f.home, "gw.example", f.services()));
  EXPECT_EQ(read_text(f.agent_file()), R"({"enabled":true,"host":"gw.example"})");
  EXPECT_EQ(read_text(marker_path(f.home)), marker_for(f));

  f.ready = false;
  EXPECT_EQ(install(f.home, "gw.example", f.services()).error(), "中文网络助手尚未就绪，已保留原网络设置");
  EXPECT_EQ(read_text(f.agent_file()), R"({"enabled":true,"host":"gw.example"})");

  EXPECT_EQ(install(f.home, "bad host", f.services()).error(), "网关地址无效");
  auto s = f.services();
  s.current_executable = []() -> Result<std::filesystem::path> { return "/Volumes/X/MacOS/oxtaven"; };
  EXPECT_EQ(install(f.home, "gw.example", s).error(), "请先将 Oxtaven 安装到电脑后再运行");

  f.api.statuses = {kServiceRequiresApproval};
  EXPECT_EQ(install(f.home, "gw.example", f.services()).error(), "中文网络助手的后台运行尚未获系统允许");
  EXPECT_EQ(read_text(f.agent_file()), R"({"enabled":false,"host":"gw.example"})");
}

// A helper whose install is broken refuses to start, and nothing but a new install heals that:
// both the relay switch and the window start say so at once rather than wait for it. A helper
// that is merely slow, or whose check says nothing, is waited for as before.
TEST(Install, AHelperThatCannotRunIsToldAtOnceAndAskedOnlyWhenSilent) {
  using macos_proxy_runtime::SyncProgramCheck;
  struct Case {
    SyncProgramCheck check;
    std::string_view install;  // install's answer
    std::string_view refresh;  // refresh_existing's answer
    bool waits;                // whether the whole readiness limit passes
  };
  const Case cases[] = {
      {SyncProgramCheck::Missing, "当前安装缺少中文网络助手，请重新安装 Oxtaven",
       "当前安装缺少中文网络助手，请重新安装 Oxtaven", false},
      {SyncProgramCheck::Broken, "当前安装的中文网络助手无法运行，请重新安装 Oxtaven",
       "当前安装的中文网络助手无法运行，请重新安装 Oxtaven", false},
      {SyncProgramCheck::Unanswered, "中文网络助手尚未就绪，已保留原网络设置", "中文网络助手未响应，已恢复原网络设置", true},
      {SyncProgramCheck::Runs, "中文网络助手尚未就绪，已保留原网络设置", "中文网络助手未响应，已恢复原网络设置", true},
  };
  for (const auto& c : cases) {
    testing::RelayFixture f;
    f.ready = false;
    f.helper_runs = {c.check, "中文网络同步程序无法启动：…"};
    auto s = f.services();
    s.ready_limit = std::chrono::milliseconds(c.waits ? 300 : 60'000);
    for (bool at_start : {false, true}) {
      f.syncs.clear();
      f.api.statuses = {kServiceNotFound, kServiceEnabled};
      const auto began = std::chrono::steady_clock::now();
      auto answer = at_start ? refresh_existing(s) : install(f.home, "gw.example", s);
      const auto took = std::chrono::steady_clock::now() - began;
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), at_start ? c.refresh : c.install) << static_cast<int>(c.check);
      if (c.waits) EXPECT_GE(took, s.ready_limit) << static_cast<int>(c.check);
      else EXPECT_LT(took, std::chrono::seconds(20)) << static_cast<int>(c.check);
      // No service keeps a PAC that nobody serves, whatever the reason.
      EXPECT_EQ(f.syncs, at_start ? Calls{"gw.example off"} : Calls{}) << static_cast<int>(c.check);
    }
  }

  // A helper that answers at once is never checked.
  testing::RelayFixture f;
  f.helper_runs = {SyncProgramCheck::Broken, "x"};
  f.api.statuses = {kServiceNotFound, kServiceEnabled};
  ASSERT_TRUE(install(f.home, "gw.example", f.services()));
  EXPECT_EQ(f.helper_checks, 0);
}

TEST(Remove, SwitchesOffGivesBackUnregistersAndDeletes) {
  testing::RelayFixture f;
  ASSERT_TRUE(install(f.home, "gw.example", f.services(false)));
  f.api.statuses = {kServiceEnabled};

  // A failing reconciliation ends the removal with the file already off.
  f.sync_error = "无法读取网络设置";
  EXPECT_EQ(remove(f.home, "gw.example", f.services()).error(), "无法读取网络设置");
  EXPECT_EQ(read_text(f.agent_file()), R"({"enabled":false,"host":"gw.example"})");
  EXPECT_TRUE(std::filesystem::exists(f.plist()));

  // An invalid host never replaces the stored one.
  EXPECT_EQ(remove(f.home, "bad host", f.services()).error(), "无法读取网络设置");
  EXPECT_EQ(read_text(f.agent_file()), R"({"enabled":false,"host":"gw.example"})");

  f.sync_error.clear();
  f.api.unregister_ok = false;
  EXPECT_EQ(remove(f.home, "gw.example", f.services()).error(), "无法停止中文网络助手");
  f.api.unregister_ok = true;
  f.api.calls.clear();
  ASSERT_TRUE(remove(f.home, "gw.example", f.services()));
  EXPECT_EQ(f.api.calls, (Calls{"service:" + helper_plist_name(), "status", "unregister"}));
  EXPECT_FALSE(std::filesystem::exists(f.agent_file()));
  EXPECT_FALSE(std::filesystem::exists(f.plist()));
  EXPECT_EQ(f.syncs.back(), "gw.example off");

  // Not registered: no unregistration.
  f.api.statuses = {kServiceNotRegistered};
  f.api.calls.clear();
  std::filesystem::create_directories(f.folder());
  ASSERT_TRUE(remove(f.home, "gw.example", f.services()));
  EXPECT_EQ(f.api.calls, (Calls{"service:" + helper_plist_name(), "status"}));
}

}  // namespace
}  // namespace oxtaven::macos_background_service
