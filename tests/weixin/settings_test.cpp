#include "weixin/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "base/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "weixin/settings_file.h"

namespace oxtaven::connect {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class SettingsFileTest : public ::testing::Test {
 protected:
  void write(const std::string& bytes) {
    std::filesystem::create_directories(app_data_dir());
    std::ofstream(settings_file_path(), std::ios::binary) << bytes;
  }
  std::string read() { return fs_ops::read_file(settings_file_path()).value(); }

  TempDir home_;
  ScopedEnv env_{"HOME", home_.path().string()};
};

TEST_F(SettingsFileTest, AppDataDirFollowsHome) {
  EXPECT_EQ(app_data_dir(), home_.path() / "Library/Application Support/Oxtaven");
  ScopedEnv unset("HOME", std::nullopt);
  EXPECT_EQ(app_data_dir(), std::filesystem::path(".") / "Library/Application Support/Oxtaven");
}

TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndWritesNothing) {
  auto s = load_weixin_settings();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, WeixinConnectSettings::defaults());
  EXPECT_FALSE(std::filesystem::exists(settings_file_path()));
  // Taking the file lock makes the folder and the lock file, never the settings.
  EXPECT_TRUE(std::filesystem::exists(app_data_dir() / "weixin-settings.lock"));
}

TEST_F(SettingsFileTest, DefaultsAreThePublishedValues) {
  auto d = WeixinConnectSettings::defaults();
  EXPECT_FALSE(d.enabled);
  EXPECT_EQ(d.baseUrl, default_ilink_base_url());
  EXPECT_EQ(d.model, "gpt-6-luna");
  EXPECT_EQ(d.sandbox, "danger-full-access");
  EXPECT_EQ(d.codexGatewayBaseUrl, account_gateway_base_url());
  EXPECT_TRUE(d.token.empty() && d.codexApiKey.empty() && d.ownerUserId.empty());
  EXPECT_TRUE(account_gateway_base_url().starts_with("https://"));
  EXPECT_TRUE(account_gateway_base_url().ends_with("/v1"));
  EXPECT_TRUE(former_gateway_base_url().ends_with("/v1"));
  EXPECT_NE(former_gateway_base_url(), account_gateway_base_url());
}

TEST_F(SettingsFileTest, ReadingTable) {
  struct Case {
    std::string body;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"enabled": true})", ""},
      {R"({"enabled": true, "extra": {"nested": [1, 2]}})", ""},
      {"{}\n  ", ""},
      {R"({"token": "a", "token": "a"})", "duplicate field `token` at line 1 column 22"},
      {R"({"token": null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"enabled": "true"})", "invalid type: string \"true\", expected a boolean at line 1 column 18"},
      {R"({"model": 5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {"[]", "invalid type: sequence, expected struct WeixinConnectSettings at line 1 column 0"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    write(c.body);
    auto s = load_weixin_settings();
    if (c.error.empty()) {
      EXPECT_TRUE(s) << c.body << ": " << s.error();
    } else {
      ASSERT_FALSE(s) << c.body;
      EXPECT_EQ(s.error(), c.error) << c.body;
    }
  }
  write(R"({"enabled": true})");
  auto only_enabled = load_weixin_settings().value();
  auto expected = WeixinConnectSettings::defaults();
  expected.enabled = true;
  EXPECT_EQ(only_enabled, expected);
}

TEST_F(SettingsFileTest, SizeLimitIsOneMebibyte) {
  std::string body = R"({"token": ")";
  std::string exact = body + std::string(kSettingsFileLimit - body.size() - 2, ' ') + "\"}";
  ASSERT_EQ(exact.size(), kSettingsFileLimit);
  write(exact);
  EXPECT_TRUE(load_weixin_settings());
  write(exact + " ");
  EXPECT_EQ(load_weixin_settings().error(), "微信连接设置文件过大");
  // A change fails the same way and leaves the file alone.
  auto r = update_weixin_settings([](WeixinConnectSettings& s) -> Status {
    settings_change::enable(s);
    return {};
  });
  EXPECT_EQ(r.error(), "微信连接设置文件过大");
  EXPECT_EQ(read().size(), kSettingsFileLimit + 1);
}

TEST_F(SettingsFileTest, ChangeWritesPrettyPrivateFileWithoutUnknownKeys) {
  write(R"({"extra": 1, "token": "t"})");
  auto r = update_weixin_settings([](WeixinConnectSettings& s) -> Status {
    settings_change::enable(s);
    return {};
  });
  ASSERT_TRUE(r) << r.error();
  auto expected = WeixinConnectSettings::defaults();
  expected.enabled = true;
  expected.token = "t";
  EXPECT_EQ(read(), settings_to_pretty_json(expected));
  EXPECT_EQ(read().find("extra"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(settings_file_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsFileTest, JsonForms) {
  WeixinConnectSettings s;
  s.token = "tök";
  std::string pretty = settings_to_pretty_json(s);
  EXPECT_TRUE(pretty.starts_with("{\n  \"enabled\": false,\n  \"baseUrl\": \"")) << pretty;
  EXPECT_TRUE(pretty.ends_with("\"ownerUserId\": \"\"\n}")) << pretty;
  std::string compact = settings_to_compact_json(s);
  EXPECT_TRUE(compact.starts_with("{\"enabled\":false,\"baseUrl\":\"")) << compact;
  EXPECT_EQ(compact.find(' '), std::string::npos);
  EXPECT_EQ(read_settings_json(compact).value(), s);
  EXPECT_EQ(read_settings_json(pretty).value(), s);
}

TEST_F(SettingsFileTest, FailedChangeLeavesFileAndResultIsReturned) {
  write(R"({"codexApiKey": "old", "codexGatewayBaseUrl": "x"})");
  const std::string before = read();
  auto refused = update_weixin_settings(
      [](WeixinConnectSettings& s) { return settings_change::move_off_former_gateway(s, "new"); });
  EXPECT_EQ(refused.error(), "Oxtaven 登录账号已变化，请重新连接微信。");
  EXPECT_EQ(read(), before);

  auto moved = update_weixin_settings(
      [](WeixinConnectSettings& s) { return settings_change::move_off_former_gateway(s, "old"); });
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->codexGatewayBaseUrl, account_gateway_base_url());
  EXPECT_EQ(load_weixin_settings().value(), *moved);
}

TEST_F(SettingsFileTest, TheOtherChanges) {
  auto saved = update_weixin_settings([](WeixinConnectSettings& s) -> Result<WeixinConnectSettings> {
    return settings_change::save_codex_settings(s, "\u3000 key \n", "https://gw.example/v1");
  });
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->codexApiKey, "key");
  auto confirmed = update_weixin_settings([](WeixinConnectSettings& s) -> Result<WeixinConnectSettings> {
    return settings_change::confirm_login(s, {"tok", "acc", "https://b.example", "tag", "owner"});
  });
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->token, "tok");
  EXPECT_EQ(confirmed->ownerUserId, "owner");
  EXPECT_FALSE(confirmed->enabled);

  auto enable = [](WeixinConnectSettings& s) -> Status {
    settings_change::enable(s);
    return {};
  };
  ASSERT_TRUE(update_weixin_settings(enable));
  // A worker whose account was replaced meanwhile leaves `enabled` alone but still rewrites.
  write(R"({"enabled": true, "token": "tok", "codexApiKey": "key", "extra": 1})");
  ASSERT_TRUE(update_weixin_settings([](WeixinConnectSettings& s) -> Status {
    settings_change::worker_exited(s, "other", "key");
    return {};
  }));
  EXPECT_TRUE(load_weixin_settings()->enabled);
  EXPECT_EQ(read().find("extra"), std::string::npos);
  ASSERT_TRUE(update_weixin_settings([](WeixinConnectSettings& s) -> Status {
    settings_change::worker_exited(s, "tok", "key");
    return {};
  }));
  EXPECT_FALSE(load_weixin_settings()->enabled);
  ASSERT_TRUE(update_weixin_settings(enable));
  ASSERT_TRUE(update_weixin_settings([](WeixinConnectSettings& s) -> Status {
    settings_change::disable(s);
    return {};
  }));
  EXPECT_FALSE(load_weixin_settings()->enabled);
}

TEST_F(SettingsFileTest, SecondProcessWaitsForTheLockAndSeesTheFirstResult) {
  auto taken = settings_file_lock();
  ASSERT_TRUE(taken) << taken.error();
  std::optional<FileLock> held(std::move(*taken));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(held->fd());  // the inherited descriptor shares our lock
    ::close(ready[0]);
    ::write(ready[1], "x", 1);
    auto r = update_weixin_settings([](WeixinConnectSettings& s) -> Status {
      s.token += "b";
      return {};
    });
    ::_exit(r ? 0 : 1);
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::usleep(100 * 1000);  // let the child reach the lock; it cannot pass it either way
  WeixinConnectSettings first;
  first.token = "a";
  ASSERT_TRUE(save_weixin_settings_unlocked(first));
  held.reset();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(load_weixin_settings()->token, "ab");
}

TEST(SettingsLockTest, BrokenMutexRefusesReadsAndChanges) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  // The process mutex is shared by the whole test program, so this runs in a child.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      auto guard = settings_lock().lock();
      guard->poison();
    }
    bool ok = load_weixin_settings().error() == "微信连接设置锁不可用" &&
              update_weixin_settings([](WeixinConnectSettings&) -> Status { return {}; }).error() ==
                  "微信连接设置锁不可用" &&
              !std::filesystem::exists(settings_file_path());
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(GatewayUrlTest, Table) {
  struct Case {
    std::string_view input;
    std::string_view result;  // the accepted URL, or the outer error text
    bool ok;
  };
  const Case cases[] = {
      {"http://localhost:8080/v1/", "http://localhost:8080/v1", true},
      {"  HTTPS://GW.Example.COM/v1 ", "https://gw.example.com/v1", true},
      {"https://gw.example.com", "https://gw.example.com", true},
      {"https://gw.example.com:443/v1//", "https://gw.example.com/v1", true},
      {"http://[::1]:9/v1", "http://[::1]:9/v1", true},
      {"http://127.0.0.1/v1", "http://127.0.0.1/v1", true},
      {"http://10.0.0.1/v1", "Gateway 必须使用 HTTPS", false},
      {"http://gw.example.com/v1", "Gateway 必须使用 HTTPS", false},
      {"ftp://gw.example.com/v1", "Gateway 必须使用 HTTPS", false},
      {"https://user@gw.example.com/v1", "Gateway 地址包含不允许的内容", false},
      {"https://:pw@gw.example.com/v1", "Gateway 地址包含不允许的内容", false},
      {"https://gw.example.com/v1?", "Gateway 地址包含不允许的内容", false},
      {"https://gw.example.com/v1#", "Gateway 地址包含不允许的内容", false},
      {"gw.example.com/v1", "Gateway 地址无效", false},
      {"", "Gateway 地址无效", false},
  };
  for (const auto& c : cases) {
    auto r = validate_codex_gateway_base_url(c.input);
    if (c.ok) {
      EXPECT_EQ(r.value_or("<error>"), c.result) << c.input;
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().outer(), c.result) << c.input;
    }
  }
  // The parser's reason sits below the outer text.
  EXPECT_EQ(validate_codex_gateway_base_url("gw").error().chain().size(), 2u);
}

TEST(ConfigTest, Normalized) {
  WeixinConnectSettings s;
  s.baseUrl = " https://a.example/// ";
  s.token = " t ";
  s.routeTag = "\ttag\n";
  s.model = "   ";
  s.sandbox = "  workspace-write ";
  s.codexGatewayBaseUrl = "//";
  auto c = WeixinConnectConfig::normalized(WeixinConnectConfig::from_settings(s));
  EXPECT_EQ(c.baseUrl, "https://a.example");
  EXPECT_EQ(c.token, "t");
  EXPECT_EQ(c.routeTag, "tag");
  EXPECT_EQ(c.model, "gpt-6-luna");
  EXPECT_EQ(c.sandbox, "workspace-write");
  EXPECT_EQ(c.codexGatewayBaseUrl, account_gateway_base_url());

  struct Sandbox {
    std::string_view in, out;
  };
  for (auto [in, out] : {Sandbox{"danger-full-access", "danger-full-access"}, Sandbox{"WORKSPACE-WRITE", "read-only"},
                         Sandbox{"", "read-only"}, Sandbox{"read-only", "read-only"}, Sandbox{"x", "read-only"}}) {
    WeixinConnectConfig config;
    config.sandbox = std::string(in);
    EXPECT_EQ(WeixinConnectConfig::normalized(config).sandbox, out) << in;
  }
  WeixinConnectConfig empty;
  EXPECT_EQ(WeixinConnectConfig::normalized(empty).baseUrl, default_ilink_base_url());
}

}  // namespace
}  // namespace oxtaven::connect
