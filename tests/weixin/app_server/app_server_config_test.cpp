// The worker's Codex home: the checks, the relay configuration text, and the write through the
// account subsystem's transaction (real files in a temporary HOME).
#include "weixin/app_server/app_server_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "account/transaction/relay_home_config.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "weixin/settings_file.h"

namespace oxtaven::connect {
namespace {

using app_server::AppServerConfig;

// The real relay writer, counting the writes it is asked for.
class CountingHomeConfig : public CodexHomeConfig {
 public:
  Result<bool> is_configured(const std::filesystem::path& home, std::string_view toml, std::string_view token) override {
    if (check_error) return fail(*check_error);
    return real.is_configured(home, toml, token);
  }
  Result<std::vector<std::filesystem::path>> write_config_pair(const std::filesystem::path& home, std::string_view toml,
                                                                std::string_view token, std::string_view suffix) override {
    ++writes;
    suffixes.emplace_back(suffix);
    if (write_error) return fail(*write_error);
    return real.write_config_pair(home, toml, token, suffix);
  }

  real_codex_config::RelayHomeConfig real;
  int writes = 0;
  std::vector<std::string> suffixes;
  std::optional<std::string> check_error;
  std::optional<std::string> write_error;
};

struct Env {
  testing::TempDir home;
  testing::ScopedEnv env{"HOME", home.path().string()};
  CountingHomeConfig accounts;

  static WeixinConnectConfig settings() {
    WeixinConnectSettings s;
    s.codexApiKey = "oxt_device_123";
    s.codexGatewayBaseUrl = "https://gw.example/v1";
    s.codexPath = "/opt/codex";
    s.sandbox = "read-only";
    return WeixinConnectConfig::normalized(WeixinConnectConfig::from_settings(s));
  }
  std::string read(const std::string& name) const {
    std::ifstream in(app_data_dir() / "weixin-codex-home" / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST(WorkerCodexHome, TemplateText) {
  EXPECT_EQ(weixin_relay_config_toml("gpt \"x\\", "https://gw.example/v1/weixin"),
            "model = \"gpt \\\"x\\\\\"\n"
            "model_provider = \"Oxtaven\"\n"
            "\n"
            "[model_providers.Oxtaven]\n"
            "name = \"Oxtaven\"\n"
            "wire_api = \"responses\"\n"
            "requires_openai_auth = true\n"
            "base_url = \"https://gw.example/v1/weixin\"\n");
  auto parsed = toml::parse(weixin_relay_config_toml("a\"b\\c\td", "https://h/\"x"));
  EXPECT_EQ(parsed["model"].value_or(std::string()), "a\"b\\c\td");
}

TEST(WorkerCodexHome, WritesOnceThenFindsItConfigured) {
  Env e;
  auto config = Env::settings();
  config.codexGatewayBaseUrl = "https://gw.example/v1///";
  auto first = build_app_server_config(config, "/work/dir", e.accounts);
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(first->codex_path, "/opt/codex");
  EXPECT_EQ(first->work_dir, "/work/dir");
  EXPECT_EQ(first->codex_home, app_data_dir() / "weixin-codex-home");
  EXPECT_EQ(first->model, config.model);
  EXPECT_EQ(first->sandbox_mode, "danger-full-access");
  EXPECT_EQ(e.accounts.writes, 1);
  ASSERT_EQ(e.accounts.suffixes.size(), 1u);
  EXPECT_EQ(e.accounts.suffixes[0].size(), 36u);
  const std::string written = e.read("config.toml");
  EXPECT_NE(written.find("base_url = \"https://gw.example/v1/weixin\""), std::string::npos) << written;
  EXPECT_NE(written.find("experimental_bearer_token = \"oxt_device_123\""), std::string::npos) << written;

  auto second = build_app_server_config(config, "/work/dir", e.accounts);
  ASSERT_TRUE(second) << second.error().full();
  EXPECT_EQ(e.accounts.writes, 1);
  EXPECT_EQ(e.read("config.toml"), written);

  config.model = "other-model";
  ASSERT_TRUE(build_app_server_config(config, "/work/dir", e.accounts));
  EXPECT_EQ(e.accounts.writes, 2);
}

TEST(WorkerCodexHome, ChecksInOrder) {
  Env e;
  const std::string key_error = "Oxtaven 登录信息尚未准备好，请重新打开微信连接页面后重试";
  struct Case {
    std::string key;
    std::string model;
    std::string gateway;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {std::string(4096, 'k'), std::string(128, 'm'), "https://gw.example/v1", ""},
      {std::string(4097, 'k'), "m", "https://gw.example/v1", key_error},
      {"", "m", "https://gw.example/v1", key_error},
      {"key\t", "m", "https://gw.example/v1", key_error},
      {"key\xC2\x85", "m", "https://gw.example/v1", key_error},
      {"key", std::string(129, 'm'), "https://gw.example/v1", "模型名称无效"},
      {"key", "m\x01", "https://gw.example/v1", "模型名称无效"},
      {"key", "   ", "https://gw.example/v1", "模型名称无效"},
      {"key", "m", "http://gw.example/v1", "Gateway 必须使用 HTTPS"},
      {"", "", "http://gw.example/v1", key_error},
  };
  for (const auto& c : cases) {
    auto config = Env::settings();
    config.codexApiKey = c.key;
    config.model = c.model;
    config.codexGatewayBaseUrl = c.gateway;
    auto r = build_app_server_config(config, "/w", e.accounts);
    EXPECT_EQ(r ? std::string() : r.error().outer(), c.error) << c.key.size() << " " << c.model.size();
  }
}

TEST(WorkerCodexHome, FailuresOfTheHomeAndTheWriter) {
  Env e;
  e.accounts.check_error = "ChatGPT 配置检查不可用";
  auto check = build_app_server_config(Env::settings(), "/w", e.accounts);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().full(), "ChatGPT 配置检查不可用");

  e.accounts.check_error.reset();
  e.accounts.write_error = "写入失败，已恢复原配置";
  auto write = build_app_server_config(Env::settings(), "/w", e.accounts);
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().full(), "配置微信 Codex 运行环境失败: 写入失败，已恢复原配置");

  // The home's place is taken by a file.
  testing::TempDir other;
  testing::ScopedEnv home("HOME", other.path().string());
  std::filesystem::create_directories(app_data_dir());
  std::ofstream(app_data_dir() / "weixin-codex-home") << "not a folder";
  auto blocked = build_app_server_config(Env::settings(), "/w", e.accounts);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().outer(), "创建微信 Codex 配置目录失败");
  EXPECT_EQ(blocked.error().chain().size(), 2u);
}

}  // namespace
}  // namespace oxtaven::connect
