// Opening the app: the launch command as the `open` stand-in records it, the launch record, the
// injection, and the command end to end with the fixture DevTools app.
#include "chatgpt/launch/open_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "app/command_wiring.h"
#include "app/dispatcher_harness.h"
#include "chatgpt/localization/locale_injection.h"
#include "engine/swap/swap.h"
#include "support/fake_mac_root.h"
#include "support/fake_window_list.h"
#include "support/fixture_app_image.h"
#include "support/fixture_bundle.h"
#include "support/fixture_devtools.h"
#include "support/stand_in_tools.h"

namespace oxtaven::commands {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

constexpr std::string_view kDefaults =
    "defaults write com.openai.codex AppleLanguages -array zh-CN zh\n"
    "defaults write com.openai.codex AppleLocale zh_CN\n";

class OpenApp : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_launch_record_for_tests();
    testing::make_bundle(bundle(), {});
    windows.show_processes_inside(bundle());
  }
  void TearDown() override {
    (void)codex_mac_engine::swap::force_quit_codex_at(bundle());
    clear_launch_record_for_tests();
  }

  fs::path bundle() const { return root.system_applications() / "ChatGPT.app"; }
  std::string open_line(std::string_view args) const { return "open -a " + bundle().string() + std::string(args) + "\n"; }
  // The tool log's lines of `open` and `defaults`, the launch's own steps.
  std::string launch_lines() const {
    std::string out;
    std::istringstream in(log.text());
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("open ") || line.starts_with("defaults ")) out += line + "\n";
    return out;
  }
  bool eventually(auto condition) {
    for (int i = 0; i < 200; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool eventually_running() { return eventually([&] { return codex_mac_engine::swap::codex_running_at(bundle()); }); }

  testing::FakeMacRoot root;
  testing::ToolLog log{root.root() / "tools.log"};
  // CC Switch is looked for among this test's own processes only.
  testing::ScopedEnv ps_scope{"OXTAVEN_PS_PARENT", std::to_string(::getpid())};
  testing::StandInTools tools;
  testing::FakeWindowList windows;
};

// The launch with a scripted port and the injection recorded instead of started.
class OpenAppLaunches : public OpenApp {
 protected:
  void SetUp() override {
    OpenApp::SetUp();
    testing::make_executable_stubborn(bundle());
  }
  ScopedLaunchHooks hooks{{[this](const fs::path& b, std::uint16_t port) { injections.emplace_back(b, port); },
                           [this] { return port; }}};
  std::optional<std::uint16_t> port = 4321;
  std::vector<std::pair<fs::path, std::uint16_t>> injections;
};

TEST_F(OpenAppLaunches, FreshStartRunningAppAndLaunchRecord) {
  using Injection = std::pair<fs::path, std::uint16_t>;
  // Not running: Chinese settings, six arguments, injection with the chosen port.
  auto opened = open_codex_app_blocking();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->to_json().dump(), R"({"opened":true,"localizationReady":false})");
  EXPECT_EQ(launch_lines(), std::string(kDefaults) +
                            open_line(" --args --lang=zh-CN --remote-debugging-address=127.0.0.1 --remote-debugging-port=4321"));
  EXPECT_EQ(injections, (std::vector<Injection>{{bundle(), 4321}}));
  EXPECT_FALSE(file_text(root.home() / "Library/Application Support/Codex/Default/Preferences").empty());
  ASSERT_TRUE(eventually_running());

  // Running and started by us: only brought to the front, and the injection repeats.
  log.clear();
  ASSERT_TRUE(open_codex_app_blocking());
  EXPECT_EQ(launch_lines(), open_line(""));
  EXPECT_EQ(injections, (std::vector<Injection>{{bundle(), 4321}, {bundle(), 4321}}));

  // Running but not started by this process: no injection.
  clear_launch_record_for_tests();
  log.clear();
  ASSERT_TRUE(open_codex_app_blocking());
  EXPECT_EQ(launch_lines(), open_line(""));
  EXPECT_EQ(injections.size(), 2u);
}

TEST_F(OpenAppLaunches, WithoutAPortTheAppOpensWithoutDebuggingAndTheRecordIsCleared) {
  ASSERT_TRUE(open_codex_app_blocking());
  ASSERT_TRUE(eventually_running());
  ASSERT_TRUE(codex_mac_engine::swap::force_quit_codex_at(bundle()));
  injections.clear();
  port.reset();
  log.clear();
  auto opened = open_codex_app_blocking();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(launch_lines(), std::string(kDefaults) + open_line(" --args --lang=zh-CN"));
  EXPECT_TRUE(injections.empty());
  // The record no longer holds the earlier port: the running app gets no injection.
  ASSERT_TRUE(eventually_running());
  ASSERT_TRUE(open_codex_app_blocking());
  EXPECT_TRUE(injections.empty());
}

TEST_F(OpenAppLaunches, FailuresStopTheCallWithTheirTexts) {
  {
    testing::ScopedEnv fails("OXTAVEN_OPEN_ERROR", "LSOpenURLsWithRole() failed");
    auto opened = open_codex_app_blocking();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "LSOpenURLsWithRole() failed");
    EXPECT_TRUE(injections.empty());
  }
  {
    // The settings cannot be written (Preferences is a folder): ignored, the app still opens.
    fs::path preferences = root.home() / "Library/Application Support/Codex/Default/Preferences";
    fs::remove(preferences);
    fs::create_directories(preferences / "x");
    windows.set(std::nullopt);
    auto opened = open_codex_app_blocking();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "暂时无法检查 ChatGPT 窗口");
    EXPECT_EQ(injections.size(), 1u);
  }
  // The app started above stops before its bundle goes; afterwards nothing could find it by its path.
  ASSERT_TRUE(codex_mac_engine::swap::force_quit_codex_at(bundle()));
  fs::remove_all(bundle());
  auto opened = open_codex_app_blocking();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "没有找到已安装的 ChatGPT 应用");
}

TEST_F(OpenApp, CommandOpensTheAppAndItsPageGetsTheScript) {
  // The app's main executable serves the fixture DevTools endpoint at its debugging port.
  fs::path exe = bundle() / "Contents/MacOS/Codex";
  fs::remove(exe);
  fs::copy_file(testing::fixture_devtools_app_program(), exe);
  fs::path record = root.root() / "evaluations.txt";
  testing::ScopedEnv record_env("OXTAVEN_DEVTOOLS_RECORD", record.string());

  testing::DispatcherHarness harness(app::wired_command_bodies());
  auto out = harness.call("open_codex_app", R"({"relay":{"host":"bad host","port":8443}})");
  ASSERT_TRUE(out.ok) << out;
  EXPECT_EQ(out.text, R"({"opened":true,"localizationReady":false})");
  // The six arguments, the port being the one the system handed out.
  auto text = launch_lines();
  const std::string start = open_line(" --args --lang=zh-CN --remote-debugging-address=127.0.0.1 --remote-debugging-port=");
  auto at = text.find(start.substr(0, start.size() - 1));
  ASSERT_NE(at, std::string::npos) << text;
  auto port = std::stoi(text.substr(at + start.size() - 1));
  EXPECT_GT(port, 0);
  EXPECT_LT(port, 65536);
  // The injection thread reaches the page through the port the app was given.
  ASSERT_TRUE(eventually([&] { return !file_text(record).empty(); }));
  EXPECT_EQ(file_text(record), codex_locale::evaluation_request() + "\n");
}

}  // namespace
}  // namespace oxtaven::commands
