// The command table as the page sees it: a table of calls and their answers against bodies that
// echo what they receive, so each wrapper's reading and checks show in the answer.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/command_bodies.h"
#include "app/gateway.h"
#include "dispatcher_harness.h"

namespace oxtaven::app {
namespace {

using nlohmann::json;
using testing::DispatcherHarness;

json relay_json(const std::optional<commands::LocaleRelayInput>& r) {
  if (!r) return nullptr;
  return {{"host", r->host}, {"port", r->port}, {"secure", r->secure}};
}

CommandBodies echo_bodies() {
  CommandBodies b;
  b.codex_dmg_url = [](const std::string& arch) { return Result<std::string>("dmg:" + arch); };
  b.open_codex_download = [](const std::string&) -> Status { return fail("无法打开下载页面"); };
  b.codex_account_status = [] { return json{{"mode", "none"}}; };
  b.set_chatgpt_locale_fallback = [](bool enabled) { return json{{"enabled", enabled}}; };
  b.is_real_codex_configured = [](const json& input) { return input.contains("model"); };
  b.update_codex_app = [](AppHandle&, const UpdateCodexAppArgs& a) {
    return json{{"requestId", a.request_id},
                {"from", a.expected_from_build},
                {"to", a.expected_to_build},
                {"path", a.expected_path},
                {"tasks", task_lifecycle::chatgpt_task_count()}};
  };
  b.check_codex_update = []() -> Result<json> { return fail("无法读取更新信息"); };
  b.install_codex_app = [](AppHandle&, const std::string& id, std::optional<bool> force) {
    return json{{"requestId", id}, {"forceRepair", force ? json(*force) : json(nullptr)}};
  };
  b.open_codex_app = [](const std::optional<commands::LocaleRelayInput>& relay) {
    return json{{"relay", relay_json(relay)}, {"tasks", task_lifecycle::chatgpt_task_count()}};
  };
  b.probe_locale_relay = [](const commands::LocaleRelayInput& relay) { return relay_json(relay); };
  b.set_chatgpt_system_proxy_agent = [](const std::string& host, bool enabled) {
    return json{{"host", host}, {"enabled", enabled}};
  };
  b.set_chatgpt_system_proxy = [](const std::string& host, bool) { return json("applied:" + host); };
  b.save_saved_login = [](const std::string& id, const std::string& password) {
    return json{{"identifier", id}, {"passwordBytes", password.size()}};
  };
  b.load_saved_login_password = [](const std::string&) { return std::optional<std::string>(); };
  b.save_persisted_session = [](const json&, const std::string& text) { return json(text); };
  b.sign_out_own_chatgpt_account = [](std::optional<bool> forget) { return json{{"forget", forget.value_or(false)}}; };
  b.weixin_connect_qr_start = [](std::string base_url, std::string route_tag) -> boost::asio::awaitable<Result<json>> {
    co_return json{{"baseUrl", base_url}, {"routeTag", route_tag}};
  };
  return b;
}

struct Case {
  std::string name;
  std::string args;
  bool ok;
  std::string answer;
};

TEST(CommandTable, AnswersOfWrappersAndBodies) {
  const std::string host253(253, 'a');
  const std::string host254(254, 'a');
  const std::string password2049(2049, 'p');
  const Case cases[] = {
      // Main-thread rows.
      {"default_gateway_base_url", "{}", true, json(default_gateway_base_url()).dump()},
      {"codex_dmg_url", R"({"arch":"x86_64"})", true, R"("dmg:x86_64")"},
      {"open_codex_download", R"({"arch":"arm64"})", false, "无法打开下载页面"},
      {"codex_account_status", "{}", true, R"({"mode":"none"})"},
      {"set_chatgpt_locale_fallback", R"({"enabled":true,"extra":1})", true, R"({"enabled":true})"},
      {"is_real_codex_configured", R"({"input":{"model":"gpt-6-luna"}})", true, "true"},
      {"set_self_update_active", R"({"active":false})", true, "null"},
      {"prepare_app_relaunch", "{}", true, "null"},
      {"window_glass_capabilities", "{}", true, R"({"nativeWindow":false,"nativeSidebar":false})"},
      {"set_native_glass_clarity", R"({"clarity":0.5})", true, "null"},
      {"set_native_sidebar_visible", R"({"visible":false})", true, "null"},
      // Task rows: arguments as the bodies receive them.
      {"update_codex_app", R"({"requestId":" r1 ","expectedFromBuild":5,"expectedToBuild":6,"expectedPath":"/A"})",
       true, R"({"from":5,"path":"/A","requestId":" r1 ","tasks":1,"to":6})"},
      {"update_codex_app", R"({"requestId":"   ","expectedFromBuild":5,"expectedToBuild":6,"expectedPath":"/A"})",
       false, "更新任务标识不能为空"},
      {"check_codex_update", "{}", false, "无法读取更新信息"},
      {"install_codex_app", R"({"requestId":"i1"})", true, R"({"forceRepair":null,"requestId":"i1"})"},
      {"install_codex_app", R"({"requestId":"i1","forceRepair":null})", true, R"({"forceRepair":null,"requestId":"i1"})"},
      {"install_codex_app", R"({"requestId":"i1","forceRepair":true})", true, R"({"forceRepair":true,"requestId":"i1"})"},
      {"install_codex_app", R"({"requestId":"\t"})", false, "安装任务标识不能为空"},
      {"open_codex_app", "{}", true, R"({"relay":null,"tasks":1})"},
      {"open_codex_app", R"({"relay":{"host":"relay.example","port":8443,"secure":true}})", true,
       R"({"relay":{"host":"relay.example","port":8443,"secure":true},"tasks":1})"},
      {"open_codex_app", R"({"relay":{"host":"bad host","port":8443}})", true, R"({"relay":null,"tasks":1})"},
      {"open_codex_app", R"({"relay":["relay.example",8443]})", true,
       R"({"relay":{"host":"relay.example","port":8443,"secure":false},"tasks":1})"},
      // Relay descriptors.
      {"probe_locale_relay", R"({"relay":{"host":"bad host","port":8443}})", true, "false"},
      {"probe_locale_relay", R"({"relay":{"host":"relay.example","port":0}})", true, "false"},
      {"probe_locale_relay", R"({"relay":{"host":")" + host254 + R"(","port":1}})", true, "false"},
      {"probe_locale_relay", R"({"relay":{"host":")" + host253 + R"(","port":1}})", true,
       R"({"host":")" + host253 + R"(","port":1,"secure":false})"},
      {"probe_locale_relay", R"({"relay":["h.example",443,true]})", true, R"({"host":"h.example","port":443,"secure":true})"},
      // Host checks.
      {"set_chatgpt_system_proxy_agent", R"({"host":"","enabled":false})", true, R"({"enabled":false,"host":""})"},
      {"set_chatgpt_system_proxy_agent", R"({"host":"","enabled":true})", false, "网关地址无效"},
      {"set_chatgpt_system_proxy_agent", R"({"host":"a_b.example","enabled":true})", false, "网关地址无效"},
      // A bad stored host never stops the relay from being switched off.
      {"set_chatgpt_system_proxy", R"({"host":"","enabled":false})", true, R"("applied:")"},
      {"set_chatgpt_system_proxy", R"({"host":"a b","enabled":false})", true, R"("applied:a b")"},
      {"set_chatgpt_system_proxy", R"({"host":"","enabled":true})", false, "网关地址无效"},
      {"set_chatgpt_system_proxy", R"({"host":"gw.example","enabled":true})", true, R"("applied:gw.example")"},
      // Saved logins.
      {"save_saved_login", R"({"identifier":"  User@Example.COM ","password":"pw"})", true,
       R"({"identifier":"user@example.com","passwordBytes":2})"},
      {"save_saved_login", R"({"identifier":" \u3000 ","password":"pw"})", false, "账号或密码无效"},
      {"save_saved_login", R"({"identifier":"a","password":""})", false, "账号或密码无效"},
      {"save_saved_login", R"({"identifier":"a","password":")" + password2049 + R"("})", false, "账号或密码无效"},
      {"save_saved_login", R"({"identifier":")" + std::string(321, 'a') + R"(","password":"p"})", false, "账号或密码无效"},
      {"load_saved_login_password", R"({"identifier":"a"})", true, "null"},
      {"sign_out_own_chatgpt_account", "{}", true, R"({"forget":false})"},
      // The remembered session.
      {"save_persisted_session",
       R"({"stored":{"session":{"userId":"u","deviceId":"d","deviceToken":"t\nx","displayToken":"x"},"lastUsedAt":1}})",
       false, "登录状态无效"},
      {"save_persisted_session",
       R"({"stored":{"session":{"userId":"","deviceId":"d","deviceToken":"t","displayToken":"x"},"lastUsedAt":1}})", false,
       "登录状态无效"},
      {"save_persisted_session",
       R"({"stored":{"session":{"userId":"u","deviceId":"d","deviceToken":"t\u0085","displayToken":"x"},"lastUsedAt":1}})",
       false, "登录状态无效"},
      {"save_persisted_session",
       R"({"stored":{"session":{"userId":"u","deviceId":"d","deviceToken":")" + std::string(4097, 't') +
           R"(","displayToken":"x"},"lastUsedAt":1}})",
       false, "登录状态无效"},
      // Saved in the written form: the record's fields only, in their order, a null e-mail left out.
      {"save_persisted_session",
       R"({"stored":{"lastUsedAt":1,"extra":2,"session":{"accountEmail":null,"displayToken":"x","deviceToken":"t",)"
       R"("deviceId":"d","userId":"u","extra":3}}})",
       true, json(R"({"session":{"userId":"u","deviceId":"d","deviceToken":"t","displayToken":"x"},"lastUsedAt":1})").dump()},
      {"save_persisted_session", R"({"stored":[["u","d","t","x","me@example.com"],7]})", true,
       json(R"({"session":{"userId":"u","deviceId":"d","deviceToken":"t","displayToken":"x","accountEmail":"me@example.com"},)"
            R"("lastUsedAt":7})")
           .dump()},
      // An asynchronous body.
      {"weixin_connect_qr_start", R"({"baseUrl":"https://ilink.example","routeTag":"r"})", true,
       R"({"baseUrl":"https://ilink.example","routeTag":"r"})"},
  };
  DispatcherHarness h(echo_bodies());
  for (const auto& c : cases) {
    auto outcome = h.call(c.name, c.args);
    EXPECT_FALSE(outcome.declined) << c.name << " " << c.args;
    EXPECT_EQ(outcome.ok, c.ok) << c.name << " " << c.args << ": " << outcome;
    EXPECT_EQ(outcome.text, c.answer) << c.name << " " << c.args;
    EXPECT_EQ(outcome.answers, 1) << c.name;
  }
  // Every guard taken above was released with its body.
  EXPECT_EQ(task_lifecycle::chatgpt_task_count(), 0u);
}

TEST(CommandTable, HoldsFortyNamesAndDeclinesUnwiredUnknownAndCaseDifferingOnes) {
  EXPECT_EQ(Dispatcher::command_names().size(), 40u);
  DispatcherHarness h(CommandBodies{});
  // The rows built here answer without any body wired; every other row waits for its body.
  int taken = 0;
  for (auto name : Dispatcher::command_names()) {
    auto outcome = h.call(std::string(name), R"({"active":false,"clarity":0,"visible":true})");
    if (!outcome.declined) ++taken;
  }
  EXPECT_EQ(taken, 6);
  DispatcherHarness wired(echo_bodies());
  for (const char* name : {"Default_Gateway_Base_URL", "DEFAULT_GATEWAY_BASE_URL", "default_gateway_base_url ",
                           "no_such_command", ""}) {
    EXPECT_TRUE(wired.call(name).declined) << name;
  }
}

}  // namespace
}  // namespace oxtaven::app
