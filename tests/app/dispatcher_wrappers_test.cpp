// The wrappers' refusals and failure texts: argument errors, the task guard, failed jobs,
// the WeChat stop before clearing the session, dropped tasks and unserialisable answers.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>

#include "app/command_bodies.h"
#include "dispatcher_harness.h"

namespace oxtaven::app {
namespace {

using nlohmann::json;
using testing::DispatcherHarness;

TEST(CommandWrappers, ArgumentErrorsNameCommandKeyAndTypeButNeverTheValue) {
  CommandBodies b;
  b.save_saved_login = [](const std::string&, const std::string&) { return json(nullptr); };
  b.update_codex_app = [](AppHandle&, const UpdateCodexAppArgs&) { return json(nullptr); };
  b.open_codex_app = [](const std::optional<commands::LocaleRelayInput>&) { return json(nullptr); };
  b.save_persisted_session = [](const json&, const std::string&) { return json(nullptr); };
  DispatcherHarness h(std::move(b));
  struct Case {
    std::string name, args, key, type;
  };
  const Case cases[] = {
      {"save_saved_login", R"({"identifier":"me","password":12345678})", "password", "字符串"},
      {"save_saved_login", R"({"password":"sekrit-pass"})", "identifier", "字符串"},
      {"update_codex_app", R"({"requestId":"r","expectedFromBuild":"sekrit-build","expectedToBuild":1,"expectedPath":"/"})",
       "expectedFromBuild", "无符号 64 位整数"},
      {"update_codex_app", R"({"requestId":"r","expectedFromBuild":-1,"expectedToBuild":1,"expectedPath":"/"})",
       "expectedFromBuild", "无符号 64 位整数"},
      {"update_codex_app", R"({"requestId":"r","expectedFromBuild":1.5,"expectedToBuild":1,"expectedPath":"/"})",
       "expectedFromBuild", "无符号 64 位整数"},
      {"set_self_update_active", R"({"active":"sekrit"})", "active", "布尔值"},
      {"set_native_glass_clarity", R"({"clarity":"sekrit"})", "clarity", "数字"},
      {"open_codex_app", R"({"relay":{"host":"sekrit.example","port":"sekrit"}})", "relay", "struct LocaleRelayInput"},
      {"open_codex_app", R"({"relay":["sekrit.example",1,true,"sekrit"]})", "relay", "struct LocaleRelayInput"},
      {"open_codex_app", R"({"relay":{"port":1}})", "relay", "missing field `host`"},
      {"open_codex_app", R"({"relay":{"host":"sekrit.example","port":70000}})", "relay", "u16"},
      {"open_codex_app", R"({"relay":"sekrit.example:1"})", "relay", "struct LocaleRelayInput"},
      {"save_persisted_session", R"({"stored":"sekrit"})", "stored", "PersistedSessionRecord"},
      {"save_persisted_session",
       R"({"stored":{"session":{"userId":1,"deviceId":"d","deviceToken":"sekrit","displayToken":"x"},"lastUsedAt":1}})",
       "stored", "PersistedSessionRecord"},
      // A record that could not be read back once saved.
      {"save_persisted_session", R"({"stored":{"session":{"userId":"u","deviceId":"d","deviceToken":"sekrit"}}})", "stored",
       "PersistedSessionRecord"},
      {"save_persisted_session",
       R"({"stored":{"session":{"userId":"u","deviceId":"d","deviceToken":"sekrit","displayToken":"x"},"lastUsedAt":-1}})",
       "stored", "PersistedSessionRecord"},
      {"save_persisted_session", R"({"stored":[["u","d","sekrit","x"]]})", "stored", "PersistedSessionRecord"},
  };
  for (const auto& c : cases) {
    auto outcome = h.call(c.name, c.args);
    ASSERT_FALSE(outcome.ok) << c.args;
    EXPECT_NE(outcome.text.find(c.name), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find(c.key), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find(c.type), std::string::npos) << outcome.text;
    EXPECT_EQ(outcome.text.find("sekrit"), std::string::npos) << outcome.text;
  }
  // Arguments that are not an object at all.
  auto outcome = h.call("save_saved_login", R"(["sekrit"])");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "命令 save_saved_login 的参数必须是 JSON 对象");
}

TEST(CommandWrappers, TaskGuardRefusesUpdateAndOpenDuringSelfUpdateButNotInstall) {
  CommandBodies b;
  std::atomic<int> ran{0};
  b.update_codex_app = [&](AppHandle&, const UpdateCodexAppArgs&) { return ++ran, json(nullptr); };
  b.open_codex_app = [&](const std::optional<commands::LocaleRelayInput>&) { return ++ran, json(nullptr); };
  b.install_codex_app = [&](AppHandle&, const std::string&, std::optional<bool>) { return ++ran, json("installed"); };
  DispatcherHarness h(std::move(b));
  ASSERT_TRUE(h.call("set_self_update_active", R"({"active":true})").ok);
  const std::string refusal = "Oxtaven 正在更新，请完成后再操作 ChatGPT";
  auto update = h.call("update_codex_app", R"({"requestId":"r","expectedFromBuild":1,"expectedToBuild":2,"expectedPath":"/"})");
  EXPECT_EQ(update.text, refusal);
  EXPECT_EQ(h.call("open_codex_app", "{}").text, refusal);
  EXPECT_EQ(ran.load(), 0);
  auto install = h.call("install_codex_app", R"({"requestId":"r"})");
  EXPECT_TRUE(install.ok);
  EXPECT_EQ(ran.load(), 1);
  // An empty request id is refused before the guard is asked.
  auto blank = h.call("update_codex_app", R"({"requestId":" ","expectedFromBuild":1,"expectedToBuild":2,"expectedPath":"/"})");
  EXPECT_EQ(blank.text, "更新任务标识不能为空");
}

TEST(CommandWrappers, SelfUpdateRefusedWhileAnOpenRunsAndAllowedAfterIt) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> entered;
  CommandBodies b;
  b.open_codex_app = [&, released](const std::optional<commands::LocaleRelayInput>&) {
    entered.set_value();
    released.wait();
    return json{{"opened", true}};
  };
  DispatcherHarness h(std::move(b));
  auto open = h.start("open_codex_app");
  entered.get_future().wait();
  EXPECT_EQ(task_lifecycle::chatgpt_task_count(), 1u);
  EXPECT_EQ(h.call("set_self_update_active", R"({"active":true})").text, "ChatGPT 正在下载或安装，请完成后再更新 Oxtaven");
  release.set_value();
  EXPECT_TRUE(DispatcherHarness::wait(open).ok);
  EXPECT_EQ(task_lifecycle::chatgpt_task_count(), 0u);
  EXPECT_TRUE(h.call("set_self_update_active", R"({"active":true})").ok);
}

TEST(CommandWrappers, FailedJobsAnswerTheirRowsText) {
  auto boom = [](auto&&...) -> json { throw std::runtime_error("boom"); };
  CommandBodies b;
  b.update_codex_app = boom;
  b.check_codex_update = boom;
  b.detect_codex_installation = boom;
  b.install_codex_app = boom;
  b.open_codex_app = boom;
  b.repair_codex_localization = boom;
  b.write_real_codex_config = boom;
  b.switch_codex_to_own_account = boom;
  b.sign_out_own_chatgpt_account = boom;
  b.stable_device_id = boom;
  b.save_saved_login = boom;
  b.load_saved_login_password = boom;
  b.delete_saved_login = boom;
  b.save_persisted_session = boom;
  b.clear_persisted_session = boom;
  b.weixin_connect_logout_stop = []() -> boost::asio::awaitable<Status> { co_return Status{}; };
  b.probe_locale_relay = boom;
  b.probe_openai_config_direct = boom;
  b.set_chatgpt_system_proxy_agent = boom;
  b.set_chatgpt_system_proxy = boom;
  b.weixin_connect_qr_status = []() -> boost::asio::awaitable<Result<json>> {
    throw std::runtime_error("boom");
    co_return json(nullptr);
  };
  b.codex_dmg_url = boom;
  b.codex_account_status = boom;
  b.is_real_codex_configured = boom;
  b.weixin_connect_status = boom;
  b.weixin_connect_stop = boom;
  b.weixin_connect_settings = boom;
  b.set_chatgpt_locale_fallback = boom;
  DispatcherHarness h(std::move(b));
  const std::string panicked = "task panicked: boom";
  const std::pair<std::string, std::string> cases[] = {
      {"update_codex_app", "更新任务失败: " + panicked},
      {"check_codex_update", "检查更新任务失败: " + panicked},
      {"detect_codex_installation", "检测 ChatGPT 安装状态失败: " + panicked},
      {"install_codex_app", "安装任务失败: " + panicked},
      {"open_codex_app", "启动任务失败: " + panicked},
      {"repair_codex_localization", "应用中文设置失败: " + panicked},
      {"write_real_codex_config", "配置任务失败: " + panicked},
      {"switch_codex_to_own_account", "切换任务失败: " + panicked},
      {"sign_out_own_chatgpt_account", "退出账号任务失败: " + panicked},
      {"stable_device_id", "无法读取设备信息"},
      {"save_saved_login", "无法安全保存账号"},
      {"load_saved_login_password", "无法读取已保存的密码"},
      {"delete_saved_login", "无法删除已保存的账号"},
      {"save_persisted_session", "无法安全保存登录状态"},
      {"clear_persisted_session", "无法清除登录状态"},
      {"probe_locale_relay", "检查中文配置失败: " + panicked},
      {"probe_openai_config_direct", "检查中文配置失败: " + panicked},
      {"set_chatgpt_system_proxy_agent", "修改网络设置失败: " + panicked},
      {"set_chatgpt_system_proxy", "修改网络设置失败: " + panicked},
      {"weixin_connect_qr_status", "命令执行失败: " + panicked},
      // Rows that answer like main-thread ones but run on the pool.
      {"codex_dmg_url", "命令执行失败: " + panicked},
      {"codex_account_status", "命令执行失败: " + panicked},
      {"is_real_codex_configured", "命令执行失败: " + panicked},
      {"weixin_connect_status", "命令执行失败: " + panicked},
      {"weixin_connect_stop", "命令执行失败: " + panicked},
      {"weixin_connect_settings", "命令执行失败: " + panicked},
      // A main-thread body that throws is answered too; the shell carries on.
      {"set_chatgpt_locale_fallback", "命令执行失败: " + panicked},
  };
  const std::string args = R"({"requestId":"r","arch":"x64","expectedFromBuild":1,"expectedToBuild":2,"expectedPath":"/",)"
                           R"("input":{},"identifier":"a","password":"p","host":"h.example","enabled":true,)"
                           R"("relay":["h.example",1],)"
                           R"("stored":{"session":{"userId":"u","deviceId":"d","deviceToken":"t","displayToken":"x"},"lastUsedAt":1}})";
  for (const auto& [name, text] : cases) {
    auto outcome = h.call(name, args);
    EXPECT_FALSE(outcome.ok) << name;
    EXPECT_EQ(outcome.text, text) << name;
    EXPECT_EQ(outcome.answers, 1) << name;
  }
  // The guard went with the failed jobs.
  EXPECT_EQ(task_lifecycle::chatgpt_task_count(), 0u);
}

TEST(CommandWrappers, ClearPersistedSessionKeepsTheSessionWhenTheWeChatStopFails) {
  std::atomic<bool> stop_fails{true};
  std::atomic<int> cleared{0};
  CommandBodies b;
  b.weixin_connect_logout_stop = [&]() -> boost::asio::awaitable<Status> {
    if (stop_fails) co_return fail("无法保存微信连接停止状态，请重试退出登录。");
    co_return Status{};
  };
  b.clear_persisted_session = [&] { return ++cleared, Status{}; };
  DispatcherHarness h(std::move(b));
  auto refused = h.call("clear_persisted_session");
  EXPECT_EQ(refused.text, "无法保存微信连接停止状态，请重试退出登录。");
  EXPECT_EQ(cleared.load(), 0);
  stop_fails = false;
  auto done = h.call("clear_persisted_session");
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.text, "null");
  EXPECT_EQ(cleared.load(), 1);
  // The WeChat stop alone answers null.
  EXPECT_EQ(h.call("weixin_connect_logout_stop").text, "null");
}

TEST(CommandWrappers, ClearPersistedSessionWithoutAWeChatConnectionJustClears) {
  std::atomic<int> cleared{0};
  CommandBodies b;
  b.clear_persisted_session = [&] { return ++cleared, Status{}; };
  DispatcherHarness h(std::move(b));
  auto done = h.call("clear_persisted_session");
  EXPECT_TRUE(done.ok) << done.text;
  EXPECT_EQ(cleared.load(), 1);
  EXPECT_TRUE(h.call("weixin_connect_logout_stop").declined);
}

TEST(CommandWrappers, ATaskDroppedWithTheRuntimeIsAnsweredOnce) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> entered;
  CommandBodies b;
  b.check_codex_update = [&, released] {
    entered.set_value();
    released.wait();
    return json("late");
  };
  DispatcherHarness h(std::move(b));
  auto running = h.start("check_codex_update");
  entered.get_future().wait();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release.set_value();
  });
  // The body runs to its end, but the task that would answer it has gone with the runtime.
  h.drop_runtime();
  releaser.join();
  auto a = DispatcherHarness::wait(running);
  EXPECT_EQ(a.answers, 1);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "检查更新任务失败: task was cancelled");
}

TEST(CommandWrappers, AnAnswerThatIsNotValidJsonTextAnswersTheSerialisersError) {
  CommandBodies b;
  b.codex_dmg_url = [](const std::string&) { return json(std::string("\xff\xfe")); };
  DispatcherHarness h(std::move(b));
  auto outcome = h.call("codex_dmg_url", R"({"arch":"x"})");
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.text.find("UTF-8"), std::string::npos) << outcome.text;
}

TEST(CommandWrappers, GlassCommandsAnswerAtOnceAndPostTheClarityToTheMainThread) {
  DispatcherHarness h(CommandBodies{});
  h.state().glass = {.native_window = true, .native_sidebar = false};
  EXPECT_EQ(h.call("window_glass_capabilities").text, R"({"nativeWindow":true,"nativeSidebar":false})");
  EXPECT_EQ(h.call("set_native_glass_clarity", R"({"clarity":1e308})").text, "null");
  EXPECT_EQ(h.app().run_posted(), 1u);
  EXPECT_EQ(h.call("set_native_sidebar_visible", R"({"visible":false})").text, "null");
  EXPECT_EQ(h.app().run_posted(), 0u);
}

}  // namespace
}  // namespace oxtaven::app
