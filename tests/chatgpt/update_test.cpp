// The update check and the update, through the dispatcher against the fixture mirror.
#include <csignal>

#include "app_e2e_fixture.h"

namespace oxtaven::testing {
namespace {

namespace fs = std::filesystem;

std::string mark_of(const fs::path& bundle) { return file_text(bundle / "Contents/Resources/mark"); }

class Update : public AppE2E {
 protected:
  void SetUp() override {
    AppE2E::SetUp();
    install_app(100, "old");
  }
  void install_app(std::uint64_t build, std::string mark) {
    make_bundle(app, {.version = std::to_string(build), .short_version = "1.0." + std::to_string(build),
                      .extra_files = {{"Contents/Resources/mark", std::move(mark)}}});
    make_executable_stubborn(app);
  }
  // Publishes build 120 whose archive holds a bundle reporting `bundle_build`.
  FixtureRelease publish(std::uint64_t bundle_build = 120) {
    TempDir contents;
    const fs::path bundle = contents / "Codex.app";
    make_bundle(bundle, {.version = std::to_string(bundle_build), .short_version = "1.2.0",
                         .extra_files = {{"Contents/Resources/mark", "new"}}});
    make_executable_stubborn(bundle);
    FixtureRelease release;
    release.build = 120;
    release.version = "1.2.0";
    release.archive_name = "Codex-darwin-x64-1.2.0.zip";
    release.archive = zip_archive_of(contents.path());
    publish_release(mirror, release, signer);
    return release;
  }
  std::string args(std::uint64_t from = 100, std::uint64_t to = 120, std::string path = {}) {
    if (path.empty()) path = app.string();
    return nlohmann::json{{"requestId", "u1"}, {"expectedFromBuild", from}, {"expectedToBuild", to}, {"expectedPath", path}}
        .dump();
  }
  Outcome update(const std::string& a) { return harness.call("update_codex_app", a); }

  const fs::path app = root.system_applications() / "Codex.app";
};

TEST_F(Update, FromCheckToTheNewAppRunningAgain) {
  FixtureRelease release = publish();
  auto check = harness.call("check_codex_update");
  ASSERT_TRUE(check.ok) << check;
  EXPECT_EQ(check.text, R"({"installed":true,"updateAvailable":true,"currentVersion":"1.0.100","currentBuild":100,)"
                        R"("latestVersion":"1.2.0","latestBuild":120,"downloadSize":)" +
                            std::to_string(release.archive.size()) + R"(,"installPath":)" +
                            nlohmann::json(app.string()).dump() + "}");

  auto running = start_app(app);
  auto out = update(args());
  ASSERT_TRUE(out.ok) << out;
  EXPECT_EQ(out.text, R"({"updated":true,"fromVersion":"1.0.100","toVersion":"1.2.0","message":"ChatGPT 已更新"})");
  EXPECT_EQ(mark_of(app), "new");

  auto progress = events("codex-update-progress");
  EXPECT_EQ(phases(progress), (std::vector<std::string>{"downloading", "installing", "configuring"}));
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress[0].dump(),
            R"({"downloadedBytes":null,"phase":"downloading","requestId":"u1","resumedBytes":null,"totalBytes":null})");
  EXPECT_EQ(progress[1]["downloadedBytes"], 0u);
  EXPECT_EQ(progress[1]["totalBytes"], release.archive.size());
  EXPECT_EQ(progress[progress.size() - 3]["downloadedBytes"], release.archive.size());

  // The app that ran before is stopped for the swap and started again from the new bundle.
  auto status = running.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal(), SIGKILL);
  EXPECT_NE(log.text().find("open " + app.string() + "\n"), std::string::npos);
  EXPECT_TRUE(eventually_running(app));

  EXPECT_EQ(names_in(root.system_applications()), std::vector<std::string>{"Codex.app"}) << "staging and backup gone";
  EXPECT_TRUE(names_in(cache()).empty());

  check = harness.call("check_codex_update");
  EXPECT_TRUE(check.text.starts_with(R"({"installed":true,"updateAvailable":false,)")) << check.text;
}

TEST_F(Update, WrongBuildAfterTheSwapRollsBackAndStaysClosedWhenItWasClosed) {
  publish(119);
  auto out = update(args());
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.text, "新版本安装后校验失败，已恢复原版本");
  EXPECT_EQ(mark_of(app), "old");
  EXPECT_EQ(names_in(root.system_applications()), std::vector<std::string>{"Codex.app"});
  EXPECT_EQ(log.text().find("open "), std::string::npos) << "an app that was closed is not started";
}

TEST_F(Update, WrongBuildAfterTheSwapWithTheAppRunningStartsTheOldAppAgain) {
  publish(119);
  auto running = start_app(app);
  auto out = update(args());
  EXPECT_EQ(out.text, "新版本安装后校验失败，已恢复原版本");
  EXPECT_EQ(mark_of(app), "old");
  EXPECT_EQ(running.wait()->signal(), SIGKILL);
  EXPECT_TRUE(eventually_running(app));
}

TEST_F(Update, ChangesSinceTheCheckStopTheUpdateBeforeAnythingIsStaged) {
  publish();
  struct Case {
    std::string args;
    std::string text;
  };
  const Case cases[] = {
      {args(100, 120, (root.home_applications() / "Codex.app").string()), "未找到刚才确认的 ChatGPT，请重新检查更新"},
      {args(100, 120, app.string() + "/"), "未找到刚才确认的 ChatGPT，请重新检查更新"},
      {args(99, 120), "ChatGPT 版本已经发生变化，请重新检查更新"},
      {args(100, 121), "镜像中的最新版本已经变化，请重新检查更新"},
  };
  for (const auto& c : cases) {
    auto out = update(c.args);
    EXPECT_EQ(out.text, c.text) << c.args;
    EXPECT_EQ(names_in(root.system_applications()), std::vector<std::string>{"Codex.app"});
  }
  EXPECT_EQ(mirror.request_count("/releases/Codex-darwin-x64-1.2.0.zip"), 0u);

  install_app(120, "current");
  auto out = update(args(120, 120));
  EXPECT_EQ(out.text, R"({"updated":false,"fromVersion":"1.0.120","toVersion":"1.0.120","message":"当前已是最新版本"})");
}

TEST_F(Update, ArchiveWithABadSignatureIsDiscarded) {
  publish();
  Ed25519Signer other;
  codex_mac_engine::verify::set_sparkle_pubkey_for_tests(other.public_key_base64());
  auto out = update(args());
  EXPECT_EQ(out.text, "更新包签名校验失败: signature verification error: EdDSA signature does not match") << out;
  EXPECT_TRUE(names_in(cache()).empty());
  EXPECT_EQ(names_in(root.system_applications()), std::vector<std::string>{"Codex.app"});
  EXPECT_EQ(mark_of(app), "old");
}

TEST_F(Update, FailedSwapKeepsTheOldAppAndTheNextDetectionPutsItBack) {
  publish();
  fs_ops::set_fault_hook([this](std::string_view step, const fs::path& to) {
    return step == "rename" && to == app ? EIO : 0;
  });
  auto out = update(args());
  fs_ops::set_fault_hook({});
  ASSERT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("替换新版本失败，已保留恢复文件，请重新打开 Oxtaven 后重试: io error: install new "
                                   "bundle failed; the previous bundle was kept at "))
      << out.text;
  EXPECT_FALSE(fs::exists(app));
  auto names = names_in(root.system_applications());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with(".oxtaven-update-")) << names[0];

  auto detected = harness.call("detect_codex_installation");
  ASSERT_TRUE(detected.ok) << detected;
  EXPECT_TRUE(detected.text.starts_with(R"({"installed":true,"readyForOxtaven":true,)")) << detected.text;
  EXPECT_EQ(mark_of(app), "old");
  EXPECT_EQ(names_in(root.system_applications()), std::vector<std::string>{"Codex.app"});
}

// The bundle is shared by every user of the machine: another user's running app is neither killed
// nor replaced under it, and nothing is started for this user, who never ran it.
TEST_F(Update, AnotherUsersRunningAppStopsTheUpdateBeforeAnythingChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  publish();
  auto theirs = start_app_as_nobody(app, root.root());
  auto started = theirs.try_wait();
  ASSERT_TRUE(started && !*started) << "their app runs";
  EXPECT_FALSE(codex_mac_engine::swap::codex_running_at(app)) << "theirs is not this user's app running";
  auto out = update(args());
  EXPECT_EQ(out.text, "无法结束 ChatGPT，更新未开始，请重试。");
  auto still = theirs.try_wait();
  EXPECT_TRUE(still && !*still) << "their app kept running";
  EXPECT_EQ(mark_of(app), "old");
  EXPECT_EQ(names_in(root.system_applications()), std::vector<std::string>{"Codex.app"});
  EXPECT_EQ(log.text().find("open "), std::string::npos) << "nothing is started for this user";
}

}  // namespace
}  // namespace oxtaven::testing
