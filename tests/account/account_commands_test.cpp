// The relay configuration and own-account commands: input checks, the template, the session
// check, and what is stopped before a Codex file is touched.
#include <gtest/gtest.h>

#include "account/commands/own_account_commands.h"
#include "account/commands/relay_commands.h"
#include "account/transaction/config_transaction.h"
#include "support/codex_home_builder.h"
#include "support/scoped_env.h"
#include "support/result_text.h"
#include "support/temp_dir.h"

namespace oxtaven::commands {
namespace {

namespace fs = std::filesystem;

const std::string kToken = "oxt_device_tok";

WriteRealCodexConfigInput good_input() {
  return {"https://gw.example/v1", "gpt-6-luna", "Oxtaven", kToken, true};
}


TEST(RelayCommandInput, ValidationTable) {
  struct Case {
    const char* what;
    void (*change)(WriteRealCodexConfigInput&);
    const char* text;
  };
  const Case cases[] = {
      {"good", [](auto&) {}, "ok"},
      {"loopback http", [](auto& i) { i.gateway_base_url = "http://127.0.0.1:8080/v1"; }, "ok"},
      {"localhost http", [](auto& i) { i.gateway_base_url = " http://localhost/v1/ "; }, "ok"},
      {"ipv6 loopback", [](auto& i) { i.gateway_base_url = "http://[::1]:9/"; }, "ok"},
      {"blank url", [](auto& i) { i.gateway_base_url = " \t"; }, "Gateway base URL is required"},
      {"relative url", [](auto& i) { i.gateway_base_url = "/v1"; }, "Gateway base URL is invalid"},
      {"backslash", [](auto& i) { i.gateway_base_url = "https://gw.example\\v1"; }, "Gateway base URL is invalid"},
      {"control", [](auto& i) { i.gateway_base_url = "https://gw.exa\tmple/v1"; }, "Gateway base URL is invalid"},
      {"plain http", [](auto& i) { i.gateway_base_url = "http://gw.example/v1"; }, "Gateway must use HTTPS"},
      {"ftp", [](auto& i) { i.gateway_base_url = "ftp://127.0.0.1/"; }, "Gateway must use HTTPS"},
      {"user", [](auto& i) { i.gateway_base_url = "https://me@gw.example/v1"; },
       "Gateway base URL contains unsupported components"},
      {"bare query", [](auto& i) { i.gateway_base_url = "https://gw.example/v1?"; },
       "Gateway base URL contains unsupported components"},
      {"bare fragment", [](auto& i) { i.gateway_base_url = "https://gw.example/v1#"; },
       "Gateway base URL contains unsupported components"},
      {"blank model", [](auto& i) { i.model = "  "; }, "Model is required"},
      {"128 model", [](auto& i) { i.model = " " + std::string(128, 'm') + " "; }, "ok"},
      {"129 model", [](auto& i) { i.model = std::string(129, 'm'); }, "Model is invalid"},
      {"model control", [](auto& i) { i.model = "gpt\u0085"; }, "Model is invalid"},
      {"blank provider", [](auto& i) { i.provider = " "; }, "Provider is required"},
      {"leading blank provider", [](auto& i) { i.provider = " Oxtaven"; }, "Provider is invalid"},
      {"dotted provider", [](auto& i) { i.provider = "a.b"; }, "Provider is invalid"},
      {"65 provider", [](auto& i) { i.provider = std::string(65, 'p'); }, "Provider is invalid"},
      {"blank token", [](auto& i) { i.device_token = "\n"; }, "Device token is required"},
      {"trailing blank token", [](auto& i) { i.device_token = kToken + " "; }, "ok"},
      {"token control", [](auto& i) { i.device_token = "a\tb"; }, "Device token is invalid"},
      {"4097 token", [](auto& i) { i.device_token = std::string(4097, 't'); }, "Device token is invalid"},
  };
  for (const auto& c : cases) {
    auto input = good_input();
    c.change(input);
    EXPECT_EQ(testing::outcome(validate_write_input(input)), c.text) << c.what;
  }
}

TEST(RelayCommandInput, TemplateAndRecordReading) {
  auto input = good_input();
  input.model = " say \"hi\"\\ ";
  input.gateway_base_url = " https://gw.example/v1/// ";
  EXPECT_EQ(build_config_toml(input),
            "model = \"say \\\"hi\\\"\\\\\"\n"
            "model_provider = \"Oxtaven\"\n"
            "\n"
            "[model_providers.Oxtaven]\n"
            "name = \"Oxtaven\"\n"
            "wire_api = \"responses\"\n"
            "requires_openai_auth = false\n"
            "http_headers = { \"x-openai-actor-authorization\" = \"Oxtaven\" }\n"
            "base_url = \"https://gw.example/v1\"\n");
  input.provider = "x]\nevil = 1\n[y";
  EXPECT_EQ(testing::outcome(build_config_toml(input)), "Provider is invalid");

  auto read = WriteRealCodexConfigInput::from_json(
      "write_real_codex_config", nlohmann::json::parse(R"({"gateway_base_url":"u","model":"m","provider":"p",
      "device_token":"t","allow_real_write":false,"extra":1})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->device_token, "t");
  auto missing = WriteRealCodexConfigInput::from_json("write_real_codex_config", nlohmann::json::parse(R"({"model":"m"})"));
  EXPECT_EQ(testing::outcome(missing).find("命令 write_real_codex_config 的参数 input 无效（struct WriteRealCodexConfigInput"), 0u);
  auto secret = WriteRealCodexConfigInput::from_json(
      "write_real_codex_config",
      nlohmann::json::parse(R"({"gateway_base_url":"u","model":"m","provider":"p","device_token":"t",
      "allow_real_write":"oxt_device_secret"})"));
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().find("oxt_device_secret"), std::string::npos) << secret.error();
}

struct Seams {
  std::vector<std::string> calls;
  std::optional<std::string> session_token = kToken;
  std::optional<fs::path> app = fs::path("/Applications/ChatGPT.app");
  bool quit_fails = false;
  Status cc = {};

  AccountCommandSeams get() {
    AccountCommandSeams s;
    s.stop_cc_switch = [this] { return calls.push_back("cc"), cc; };
    s.installed_app = [this] { return calls.push_back("detect"), app; };
    s.force_quit = [this](const fs::path& p) -> Status {
      calls.push_back("quit " + p.string());
      if (quit_fails) return fail("kill failed");
      return {};
    };
    s.read_session = [this]() -> Result<std::optional<PersistedSessionRecord>> {
      calls.push_back("session");
      if (!session_token) return std::optional<PersistedSessionRecord>();
      return std::optional(PersistedSessionRecord{{"u", "d", *session_token, "x", std::nullopt}, 1});
    };
    return s;
  }
};

TEST(RelayCommands, WriteStopsClientsChecksTheSessionTwiceAndWrites) {
  testing::TempDir root;
  testing::ScopedEnv home("HOME", root.path().string());
  Seams seams;
  auto result = write_real_codex_config_blocking(good_input(), seams.get());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(seams.calls,
            (std::vector<std::string>{"session", "cc", "detect", "quit /Applications/ChatGPT.app", "session"}));
  const auto codex = root / ".codex";
  auto json = result->to_json();
  EXPECT_EQ(json["configPath"], (codex / "config.toml").string());
  EXPECT_EQ(json["authPath"], (codex / "auth.json").string());
  EXPECT_EQ(json["backups"], nlohmann::ordered_json::array());
  EXPECT_EQ(is_real_codex_configured(good_input()), true);
  EXPECT_EQ(codex_account_status()->mode, "oxtaven");

  // The trailing blank is compared with the session as it is, and trimmed when written.
  auto blank = good_input();
  blank.device_token = kToken + " ";
  EXPECT_EQ(testing::outcome(write_real_codex_config_blocking(blank, seams.get())), "登录账号已变化，请重新检查 ChatGPT 配置");
  seams.session_token = kToken + " ";
  EXPECT_EQ(testing::outcome(write_real_codex_config_blocking(blank, seams.get())), "ok");
  EXPECT_EQ(is_real_codex_configured(good_input()), true);
}

TEST(RelayCommands, FailuresBeforeTheWriteTouchNothing) {
  testing::TempDir root;
  testing::ScopedEnv home("HOME", root.path().string());
  Seams seams;
  auto denied = good_input();
  denied.allow_real_write = false;
  denied.model = "";
  EXPECT_EQ(testing::outcome(write_real_codex_config_blocking(denied, seams.get())),
            "Real Codex home write requires explicit approval");
  seams.session_token.reset();
  EXPECT_EQ(testing::outcome(write_real_codex_config_blocking(good_input(), seams.get())), "请先登录 Oxtaven");
  seams.session_token = kToken;
  seams.quit_fails = true;
  EXPECT_EQ(testing::outcome(write_real_codex_config_blocking(good_input(), seams.get())),
            "无法结束 ChatGPT，配置未写入，请重试");
  EXPECT_EQ(testing::outcome(switch_codex_to_own_account_blocking(seams.get())), "无法结束 ChatGPT，账号未切换，请重试");
  EXPECT_EQ(testing::outcome(sign_out_own_chatgpt_account(true, seams.get())), "无法结束 ChatGPT，请重试");
  seams.cc = fail("无法结束 CC Switch，请彻底退出后重试");
  EXPECT_EQ(testing::outcome(write_real_codex_config_blocking(good_input(), seams.get())),
            "无法结束 CC Switch，请彻底退出后重试");
  EXPECT_FALSE(fs::exists(root / ".codex"));

  // No app installed: no force-quit, and the write goes on.
  seams = Seams{};
  seams.app.reset();
  EXPECT_EQ(testing::outcome(write_real_codex_config_blocking(good_input(), seams.get())), "ok");
  EXPECT_EQ(std::count(seams.calls.begin(), seams.calls.end(), "detect"), 1);

  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(testing::outcome(is_real_codex_configured(good_input())), "HOME is not set");
  EXPECT_EQ(testing::outcome(codex_account_status()), "HOME is not set");
}

TEST(OwnAccountCommands, WayBackAndSignOutAnswerTheNewStatus) {
  testing::TempDir root;
  testing::ScopedEnv home("HOME", root.path().string());
  testing::CodexHomeBuilder b(root / ".codex");
  b.config(testing::config_variants::kOwn).login(testing::LoginSpec{.email = "me@x.example"});
  Seams seams;
  ASSERT_EQ(testing::outcome(write_real_codex_config_blocking(good_input(), seams.get())), "ok");
  auto back = switch_codex_to_own_account_blocking(seams.get());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->to_json().dump(), R"({"mode":"own","ownLogin":true,"ownAccountName":"me@x.example"})");
  auto out = sign_out_own_chatgpt_account(std::nullopt, seams.get());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->to_json().dump(), R"({"mode":"own","ownLogin":false,"ownAccountName":null})");
  EXPECT_TRUE(b.read(std::string(real_codex_config::kOriginalAccountFile)));
  ASSERT_TRUE(sign_out_own_chatgpt_account(true, seams.get()));
  EXPECT_FALSE(b.read(std::string(real_codex_config::kOriginalAccountFile)));
}

}  // namespace
}  // namespace oxtaven::commands
