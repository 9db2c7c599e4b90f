// The device token, status, stop, logout and the settings commands.
#include "weixin/commands/status_commands.h"

#include <thread>

#include "weixin/commands/start_command.h"

#include <nlohmann/json.hpp>

#include "weixin/commands/commands_fixture.h"

namespace oxtaven::testing {
namespace {

using commands::weixin::qr_epoch;
using commands::weixin::qr_session;
using commands::weixin::QrSession;
using commands::weixin::Runtime;

constexpr const char* kDefaultStatus =
    R"({"state":"stopped","message":"微信连接未启动。","canStart":true,"accountId":"","hasToken":false,)"
    R"("lastPeerId":"","lastMessageAtMs":0,"processedMessages":0})";

TEST_F(WeixinCommandsTest, StatusStopAndTheStoppingThatEnds) {
  EXPECT_EQ(call("weixin_connect_status").text, kDefaultStatus);

  // A start in flight: no start possible, and a stop while it runs says "stopping".
  Runtime start;
  ASSERT_TRUE(commands::weixin::runtime().with([&](auto& slot) { slot = start; }));
  auto status = nlohmann::json::parse(call("weixin_connect_status").text);
  EXPECT_EQ(status["canStart"], false);
  auto stopped = nlohmann::json::parse(call("weixin_connect_stop").text);
  EXPECT_EQ(stopped["state"], "stopping");
  EXPECT_EQ(stopped["message"], "正在停止微信连接，请稍候…");
  EXPECT_EQ(stopped["canStart"], false);
  EXPECT_TRUE(start.cancelled());

  // Once the start has left, nothing is stopping any more.
  commands::weixin::clear_runtime(start);
  status = nlohmann::json::parse(call("weixin_connect_status").text);
  EXPECT_EQ(status["state"], "stopped");
  EXPECT_EQ(status["message"], "微信连接已停止。");
  EXPECT_EQ(status["canStart"], true);

  connect::WeixinConnectSettings s;
  s.enabled = true;
  save(s);
  stopped = nlohmann::json::parse(call("weixin_connect_stop").text);
  EXPECT_EQ(stopped["state"], "stopped");
  EXPECT_EQ(stopped["message"], "微信连接已停止。");
  EXPECT_FALSE(stored().enabled);
}

TEST_F(WeixinCommandsTest, SettingsShowNoSecret) {
  connect::WeixinConnectSettings s;
  s.enabled = true;
  s.baseUrl = "https://ilink.example/ ";
  s.routeTag = " tag";
  s.token = " \t ";
  s.codexApiKey = "device-token";
  save(s);
  auto got = call("weixin_connect_settings");
  ASSERT_TRUE(got.ok) << got;
  EXPECT_EQ(got.text, R"({"enabled":true,"baseUrl":"https://ilink.example/ ","routeTag":" tag","hasToken":false})");
  s.token = "bot";
  save(s);
  EXPECT_EQ(nlohmann::json::parse(call("weixin_connect_settings").text)["hasToken"], true);

  std::ofstream(connect::settings_file_path()) << "{\"enabled\":1}";
  got = call("weixin_connect_settings");
  EXPECT_FALSE(got.ok);
  EXPECT_TRUE(got.text.starts_with("读取微信连接设置失败：")) << got.text;
}

std::string input(const std::string& key, const std::string& gateway = "https://gw.example/v1/") {
  return nlohmann::json{{"input", {{"codexApiKey", key}, {"codexGatewayBaseUrl", gateway}}}}.dump();
}

TEST_F(WeixinCommandsTest, SaveSettingsChecksTheKeyAndLogsOutOnAChange) {
  struct Case {
    std::string args;
    std::string answer;
  };
  const std::string long_key = "device-token" + std::string(4090, ' ');
  const Case refused[] = {
      {input("other"), "Oxtaven 登录账号已变化，请重新打开微信连接。"},
      {input("device-token\t"), "Oxtaven 登录信息无效"},
      {input("\ndevice-token"), "Oxtaven 登录信息无效"},
      {input(long_key), "Oxtaven 登录信息无效"},
      {input("x device-token"), "Oxtaven 登录账号已变化，请重新打开微信连接。"},
      {input("device-token", "http://gw.example"), "Gateway 必须使用 HTTPS"},
      {input("device-token", "https://gw.example/v1?x"), "Gateway 地址包含不允许的内容"},
  };
  for (const auto& c : refused) {
    auto got = call("weixin_connect_save_settings", c.args);
    EXPECT_FALSE(got.ok) << c.args;
    EXPECT_EQ(got.text, c.answer) << c.args;
  }
  auto bad = call("weixin_connect_save_settings", R"({"input":{"codexApiKey":"device-token"}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.text.find("struct WeixinSettingsInput"), std::string::npos) << bad.text;

  // A new key logs the connection out (a new epoch, no pending QR login) before it is stored.
  ASSERT_TRUE(qr_session().with([](auto& slot) { slot = QrSession{}; }));
  const auto epoch = qr_epoch().load();
  auto saved = call("weixin_connect_save_settings", input("  device-token "));
  ASSERT_TRUE(saved.ok) << saved;
  EXPECT_EQ(saved.text, R"({"enabled":false,"baseUrl":")" + connect::default_ilink_base_url() +
                            R"(","routeTag":"","hasToken":false})");
  EXPECT_EQ(qr_epoch().load(), epoch + 1);
  EXPECT_FALSE(qr_session().with([](auto& slot) { return slot.has_value(); }).value());
  EXPECT_EQ(stored().codexApiKey, "device-token");
  EXPECT_EQ(stored().codexGatewayBaseUrl, "https://gw.example/v1");

  // The same key again: no logout.
  ASSERT_TRUE(call("weixin_connect_save_settings", input("device-token", "https://gw2.example")).ok);
  EXPECT_EQ(qr_epoch().load(), epoch + 1);
  EXPECT_EQ(stored().codexGatewayBaseUrl, "https://gw2.example");
}

TEST_F(WeixinCommandsTest, DeviceTokenIsNeededAndTakenAsStored) {
  struct Case {
    Result<std::optional<std::string>> token;
    std::string answer;
  };
  const Case cases[] = {
      {std::optional<std::string>(), "请先登录 Oxtaven，再连接微信。"},
      {std::optional<std::string>(""), "请先登录 Oxtaven，再连接微信。"},
      {fail("无法读取已保存的登录状态"), "无法读取已保存的登录状态"},
      // Blanks are part of the token: the trimmed key no longer matches it.
      {std::optional<std::string>(" device-token"), "Oxtaven 登录账号已变化，请重新打开微信连接。"},
  };
  for (const auto& c : cases) {
    sign_in(c.token);
    auto got = call("weixin_connect_save_settings", input("device-token"));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.text, c.answer);
  }
}

TEST_F(WeixinCommandsTest, LogoutWithNothingRunningAndWithAStartThatLeavesLate) {
  connect::WeixinConnectSettings s;
  s.enabled = true;
  save(s);
  const auto epoch = qr_epoch().load();
  auto got = call("weixin_connect_logout_stop");
  ASSERT_TRUE(got.ok) << got;
  EXPECT_EQ(got.text, "null");
  EXPECT_EQ(qr_epoch().load(), epoch + 1);
  EXPECT_FALSE(stored().enabled);

  // A start that stays in the slot past the wait.
  Runtime start;
  ASSERT_TRUE(commands::weixin::runtime().with([&](auto& slot) { slot = start; }));
  got = call("weixin_connect_logout_stop");
  EXPECT_EQ(got.text, "微信连接尚未停止，请稍后重试退出登录。");
  EXPECT_TRUE(start.cancelled());

  // One that leaves while the logout waits.
  auto pending = harness.start("weixin_connect_logout_stop");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  commands::weixin::clear_runtime(start);
  got = DispatcherHarness::wait(pending);
  EXPECT_TRUE(got.ok) << got;
}

TEST_F(WeixinCommandsTest, BrokenSlotsAreReportedByEachUser) {
  try {
    (void)qr_session().with([](auto&) { throw std::runtime_error("holder failed"); });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("weixin_connect_logout_stop").text, "二维码状态不可用，请重试退出登录。");
  EXPECT_EQ(call("weixin_connect_qr_status").text, "二维码状态不可用");
}

}  // namespace
}  // namespace oxtaven::testing
