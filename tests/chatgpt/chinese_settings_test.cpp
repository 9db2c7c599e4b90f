// The app's Chinese settings on real profile files, with the defaults stand-in.
#include "chatgpt/localization/chinese_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/files.h"
#include "support/fake_mac_root.h"
#include "support/fixture_app_image.h"
#include "support/fixture_bundle.h"
#include "support/stand_in_tools.h"

namespace oxtaven::commands {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

constexpr std::string_view kFreshPreferences =
    "{\n  \"intl\": {\n    \"accept_languages\": \"zh-CN,zh,en-US,en\",\n"
    "    \"selected_languages\": \"zh-CN,zh,en-US,en\"\n  }\n}\n";
constexpr std::string_view kFreshLocalState = "{\n  \"intl\": {\n    \"app_locale\": \"zh-CN\"\n  }\n}\n";
constexpr std::string_view kDefaultsCalls =
    "defaults write com.openai.codex AppleLanguages -array zh-CN zh\n"
    "defaults write com.openai.codex AppleLocale zh_CN\n";

class ChineseSettings : public ::testing::Test {
 protected:
  void TearDown() override { fs_ops::set_fault_hook({}); }

  fs::path profile() const { return root_.home() / "Library/Application Support/Codex"; }
  fs::path preferences() const { return profile() / "Default/Preferences"; }
  fs::path local_state() const { return profile() / "Local State"; }
  void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // The names in a profile folder other than the two settings files.
  std::vector<std::string> others(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      std::string name = e.path().filename().string();
      if (name != "Preferences" && name != "Local State" && name != "Default") names.push_back(name);
    }
    return names;
  }

  testing::FakeMacRoot root_;
  testing::ToolLog log_{root_.root() / "tools.log"};
  testing::StandInTools tools_;
};

TEST_F(ChineseSettings, FreshProfileGetsBothFilesAndBothDefaultsWithoutBackups) {
  ASSERT_TRUE(configure_codex_simplified_chinese());
  EXPECT_EQ(file_text(preferences()), kFreshPreferences);
  EXPECT_EQ(file_text(local_state()), kFreshLocalState);
  EXPECT_TRUE(others(profile() / "Default").empty());
  EXPECT_TRUE(others(profile()).empty());
  EXPECT_EQ(log_.text(), kDefaultsCalls);
}

TEST_F(ChineseSettings, RewriteSortsEveryObjectKeepsOtherMembersAndBacksUpTheOriginal) {
  const std::string original = R"({"zeta":{"b":1,"a":[{"y":true,"x":null}]},"intl":{"other":"x"},"alpha":"中文"})";
  write(preferences(), original);
  ASSERT_TRUE(update_codex_json(preferences(), preferences_change()));
  EXPECT_EQ(file_text(preferences()),
            "{\n  \"alpha\": \"中文\",\n  \"intl\": {\n    \"accept_languages\": \"zh-CN,zh,en-US,en\",\n"
            "    \"other\": \"x\",\n    \"selected_languages\": \"zh-CN,zh,en-US,en\"\n  },\n"
            "  \"zeta\": {\n    \"a\": [\n      {\n        \"x\": null,\n        \"y\": true\n      }\n    ],\n"
            "    \"b\": 1\n  }\n}\n");
  auto backups = others(profile() / "Default");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups[0].starts_with("Preferences.json.oxtaven-backup.")) << backups[0];
  EXPECT_EQ(file_text(profile() / "Default" / backups[0]), original);

  // Already Chinese: nothing is written, backed up or left behind.
  auto before = fs::last_write_time(preferences());
  ASSERT_TRUE(update_codex_json(preferences(), preferences_change()));
  EXPECT_EQ(fs::last_write_time(preferences()), before);
  EXPECT_EQ(others(profile() / "Default").size(), 1u);
}

TEST_F(ChineseSettings, BadFilesStopTheSequenceWhereTheyAre) {
  write(preferences(), R"({"intl":"zh"})");
  auto r = configure_codex_simplified_chinese();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ChatGPT Preferences 的 intl 字段格式不正确");
  EXPECT_FALSE(fs::exists(local_state()));
  EXPECT_EQ(log_.text(), "");

  write(preferences(), "{}");
  write(local_state(), "not json");
  r = configure_codex_simplified_chinese();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("解析 ChatGPT 语言配置失败: ")) << r.error();
  EXPECT_EQ(file_text(preferences()), kFreshPreferences) << "an earlier file stays changed";

  write(local_state(), "[1]");
  EXPECT_EQ(configure_codex_simplified_chinese().error(), "ChatGPT Local State 不是有效的 JSON 对象");
}

TEST_F(ChineseSettings, ALinkAtTheSettingsPathIsNeitherReadNorFollowed) {
  fs::path elsewhere = root_.root() / "secret.json";
  write(elsewhere, R"({"token":"x"})");
  fs::create_directories(preferences().parent_path());
  fs::create_symlink(elsewhere, preferences());
  auto r = update_codex_json(preferences(), preferences_change());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("读取 ChatGPT 语言配置失败: ")) << r.error();
  EXPECT_EQ(file_text(elsewhere), R"({"token":"x"})");
  EXPECT_TRUE(fs::is_symlink(preferences()));
}

TEST_F(ChineseSettings, FailedWritesLeaveTheTargetWholeAndNoTemporaryFile) {
  write(local_state(), R"({"a":1})");
  struct Case {
    std::string_view step;
    std::string_view prefix;
  };
  for (auto [step, prefix] : {Case{"write", "写入 ChatGPT 语言配置失败: "}, Case{"flush", "写入 ChatGPT 语言配置失败: "},
                              Case{"rename", "应用 ChatGPT 语言配置失败: "}}) {
    fs_ops::set_fault_hook([step](std::string_view s, const fs::path&) { return s == step ? ENOSPC : 0; });
    auto r = update_codex_json(local_state(), local_state_change());
    fs_ops::set_fault_hook({});
    ASSERT_FALSE(r) << step;
    EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
    EXPECT_EQ(file_text(local_state()), R"({"a":1})");
    for (const auto& name : others(profile()))
      EXPECT_TRUE(name.starts_with("Local State.json.oxtaven-backup.")) << "left behind: " << name;
  }
}

TEST_F(ChineseSettings, DefaultsFailureIsReportedWithItsOwnText) {
  testing::ScopedEnv failing("OXTAVEN_DEFAULTS_ERROR", "  Could not write domain com.openai.codex \n");
  EXPECT_EQ(configure_codex_simplified_chinese().error(), "Could not write domain com.openai.codex");
  EXPECT_EQ(file_text(local_state()), kFreshLocalState);

  root_.unset_home();
  EXPECT_EQ(configure_codex_simplified_chinese().error(), "HOME is not set");
}

TEST_F(ChineseSettings, RepairWritesOnlyForAnInstalledAppThatIsNotRunning) {
  testing::ScopedEnv ps_scope("OXTAVEN_PS_PARENT", std::to_string(::getpid()));
  EXPECT_EQ(repair_codex_localization(std::nullopt).to_json().dump(), R"({"downloadRequired":true})");
  EXPECT_FALSE(fs::exists(profile()));

  fs::path app = root_.system_applications() / "ChatGPT.app";
  testing::make_bundle(app, {});
  testing::make_executable_stubborn(app);
  {
    auto running = testing::start_app(app);
    EXPECT_EQ(repair_codex_localization(true).to_json().dump(), R"({"downloadRequired":false})");
    EXPECT_FALSE(fs::exists(profile())) << "a running app's settings are left alone";
  }
  EXPECT_FALSE(repair_codex_localization(false).download_required);
  EXPECT_EQ(file_text(preferences()), kFreshPreferences);
}

}  // namespace
}  // namespace oxtaven::commands
