// Fresh install and repair from the disk image, through the dispatcher against the fixture mirror.
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

#include "account/transaction/config_transaction.h"
#include "app_e2e_fixture.h"

namespace oxtaven::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBrokenSignature = "a sealed resource is missing or invalid";

BundleSpec marked(std::string mark, BundleSpec spec = {}) {
  spec.extra_files["Contents/Resources/mark"] = std::move(mark);
  return spec;
}
std::string mark_of(const fs::path& bundle) { return file_text(bundle / "Contents/Resources/mark"); }

class Install : public AppE2E {
 protected:
  // A release whose disk image holds what `fill` puts into the volume.
  template <class Fill>
  FixtureRelease release_with(Fill fill) {
    TempDir volume;
    fill(volume.path());
    FixtureRelease release;
#if defined(__aarch64__)
    release.label = "arm64";  // the install asks for the program's own architecture
#endif
    release.dmg = disk_image_of(volume.path());
    return release;
  }
  // The usual image: ChatGPT.app, and a link to an applications folder, as real images carry.
  FixtureRelease usual_release() {
    make_bundle(work / "elsewhere/Codex.app", {});
    return release_with([&](const fs::path& volume) {
      make_bundle(volume / "ChatGPT.app", marked("new"));
      fs::create_symlink(work / "elsewhere", volume / "Applications");
    });
  }
  Outcome install(std::string_view args = R"({"requestId":"r1"})") {
    return harness.call("install_codex_app", std::string(args));
  }
  static nlohmann::json answer(const Outcome& out) { return nlohmann::json::parse(out.text); }
};

TEST_F(Install, InstallsIntoAnEmptyMachineThenFindsItInstalled) {
  FixtureRelease release = usual_release();
  publish_release(mirror, release, signer);

  auto out = install();
  ASSERT_TRUE(out.ok) << out;
  const fs::path app = root.system_applications() / "ChatGPT.app";
  EXPECT_EQ(out.text, R"({"installed":true,"alreadyInstalled":false,"appPath":)" + nlohmann::json(app.string()).dump() +
                          R"(,"message":"ChatGPT 已安装"})");
  EXPECT_EQ(mark_of(app), "new");

  auto progress = events("codex-install-progress");
  EXPECT_EQ(phases(progress), (std::vector<std::string>{"preparing", "downloading", "verifying", "installing"}));
  EXPECT_EQ(progress.front().dump(), R"({"downloadedBytes":0,"phase":"preparing","requestId":"r1","totalBytes":null})");
  const auto size = release.dmg.size();
  auto first_download = *std::find_if(progress.begin(), progress.end(), [](auto& p) { return p["phase"] == "downloading"; });
  EXPECT_EQ(first_download["downloadedBytes"], 0u);
  EXPECT_EQ(first_download["totalBytes"], size);
  EXPECT_EQ(progress[progress.size() - 3]["downloadedBytes"], size) << "the last download event has every byte";
  EXPECT_EQ(progress.back()["totalBytes"], nullptr);

  // Nothing is left behind: no partial copy, no staging folder, no cached image, no mount.
  EXPECT_EQ(names_in(root.system_applications()), std::vector<std::string>{"ChatGPT.app"});
  EXPECT_TRUE(names_in(tmp()).empty());
  EXPECT_TRUE(names_in(cache()).empty());
  EXPECT_NE(log.text().find("hdiutil detach "), std::string::npos);
  EXPECT_NE(log.text().find("defaults write com.openai.codex AppleLocale zh_CN"), std::string::npos);
  EXPECT_TRUE(fs::exists(root.home() / "Library/Application Support/Codex/Default/Preferences"));

  // A usable app is left alone: the mirror is asked for the release, the image is not fetched.
  auto again = install(R"({"requestId":"r2"})");
  ASSERT_TRUE(again.ok) << again;
  EXPECT_EQ(answer(again)["alreadyInstalled"], true);
  EXPECT_EQ(answer(again)["message"], "ChatGPT 已安装，中文设置将在打开时尽力应用");
  EXPECT_EQ(mirror.request_count("/latest/manifest"), 2u);
  EXPECT_EQ(mirror.request_count(release.dmg_path()), 1u);
}

TEST_F(Install, GoesToTheHomeApplicationsFolderWhenTheSystemOneCannotBeWritten) {
  publish_release(mirror, usual_release(), signer);
  fs::remove_all(root.home_applications());
  fs_ops::set_fault_hook([](std::string_view step, const fs::path& path) {
    return step == "open" && path.filename().string().starts_with(".llm-write-probe-") ? EACCES : 0;
  });
  auto out = install();
  ASSERT_TRUE(out.ok) << out;
  EXPECT_EQ(answer(out)["appPath"], (root.home_applications() / "ChatGPT.app").string());
  EXPECT_TRUE(names_in(root.system_applications()).empty());
}

TEST_F(Install, RepairPutsTheBrokenAppBackWhenTheCopyFailsAndKeepsABackupWhenItWorks) {
  FixtureRelease release = usual_release();
  publish_release(mirror, release, signer);
  const fs::path app = root.system_applications() / "ChatGPT.app";
  BundleSpec broken = marked("old");
  broken.verify_error = std::string(kBrokenSignature);
  make_bundle(app, broken);
  make_executable_stubborn(app);
  auto running = start_app(app);
  ::kill(running.pid(), SIGTERM);  // the app shrugs this off; only the force quit ends it

  {
    ScopedEnv full_disk("OXTAVEN_DITTO_FAIL_FROM", "staged.app");
    auto out = install(R"({"requestId":"r1","forceRepair":false})");
    ASSERT_FALSE(out.ok);
    EXPECT_TRUE(out.text.starts_with("替换 ChatGPT 失败，已恢复原应用: 复制 ChatGPT 应用失败: ditto: ")) << out.text;
    EXPECT_NE(out.text.find("No space left on device"), std::string::npos) << out.text;
  }
  auto status = running.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal(), SIGKILL);
  EXPECT_EQ(mark_of(app), "old");
  EXPECT_EQ(names_in(root.system_applications()), std::vector<std::string>{"ChatGPT.app"});
  EXPECT_EQ(names_in(cache()).size(), 1u) << "the verified image stays for the next attempt";
  EXPECT_TRUE(names_in(tmp()).empty());

  auto out = install();
  ASSERT_TRUE(out.ok) << out;
  EXPECT_EQ(answer(out)["appPath"], app.string());
  EXPECT_EQ(mark_of(app), "new");
  auto names = names_in(root.system_applications());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].starts_with("ChatGPT.app.oxtaven-backup.")) << names[1];
  EXPECT_EQ(mark_of(root.system_applications() / names[1]), "old");
  EXPECT_EQ(mirror.request_count(release.dmg_path()), 1u) << "the cached image was used";
}

TEST_F(Install, PatchedAppIsReinstalledOnlyWhenARepairIsForced) {
  publish_release(mirror, usual_release(), signer);
  const fs::path app = root.home_applications() / "Codex.app";
  BundleSpec patched = marked("old");
  patched.marker = marker_json(patched.asar);
  make_bundle(app, patched);

  auto out = install(R"({"requestId":"r1"})");
  ASSERT_TRUE(out.ok) << out;
  EXPECT_EQ(answer(out)["alreadyInstalled"], true);
  EXPECT_EQ(answer(out)["appPath"], app.string());

  out = install(R"({"requestId":"r2","forceRepair":true})");
  ASSERT_TRUE(out.ok) << out;
  EXPECT_EQ(answer(out)["alreadyInstalled"], false);
  EXPECT_EQ(mark_of(app), "new") << "a repair keeps the installed bundle's name and place";
  EXPECT_EQ(names_in(root.home_applications()).size(), 2u);
}

TEST_F(Install, RepairNeverPutsAnOlderBuildOverANewerOne) {
  publish_release(mirror, usual_release(), signer);
  const fs::path app = root.system_applications() / "ChatGPT.app";
  BundleSpec newer = marked("old");
  newer.version = "30000";
  newer.verify_error = std::string(kBrokenSignature);
  make_bundle(app, newer);
  auto out = install();
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.text, "下载的 ChatGPT 版本低于当前安装版本，已停止替换");
  EXPECT_EQ(mark_of(app), "old");
  EXPECT_EQ(names_in(cache()).size(), 1u);
}

TEST_F(Install, ImagesThatAreNotExactlyThisReleaseAreRefusedAndDiscarded) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> fill;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"renamed bundle", [](const fs::path& v) { make_bundle(v / "ChatGPT Beta.app", {}); },
       "安装包中没有找到 ChatGPT 应用"},
      {"two bundles",
       [](const fs::path& v) {
         make_bundle(v / "ChatGPT.app", {});
         make_bundle(v / "extras/more/Codex.app", {});
       },
       "安装包中找到多个 ChatGPT 应用，已拒绝自动安装"},
      {"other build", [](const fs::path& v) { make_bundle(v / "ChatGPT.app", {.version = "21827"}); },
       "安装包版本与镜像版本信息不一致"},
      {"foreign team", [](const fs::path& v) { make_bundle(v / "ChatGPT.app", {.team = "ABCDE12345"}); },
       "安装包安全校验失败，已拒绝自动安装: "},
  };
  for (const auto& c : cases) {
    FixtureRelease release = release_with(c.fill);
    publish_release(mirror, release, signer);
    auto out = install();
    ASSERT_FALSE(out.ok) << c.name;
    EXPECT_TRUE(out.text.starts_with(c.text)) << c.name << ": " << out.text;
    EXPECT_TRUE(names_in(cache()).empty()) << c.name;
    EXPECT_TRUE(names_in(tmp()).empty()) << c.name;
    EXPECT_TRUE(names_in(root.system_applications()).empty()) << c.name;
  }

  // A mount that fails without a word.
  publish_release(mirror, usual_release(), signer);
  tools.replace(tools::Tool::Hdiutil, "/bin/false");
  auto out = install();
  EXPECT_EQ(out.text, "挂载 ChatGPT 安装包失败: 命令退出状态: exit status: 1");
  EXPECT_TRUE(names_in(tmp()).empty());
}

TEST_F(Install, ImageOverTheDownloadLimitIsRefusedBeforeDownloading) {
  FixtureRelease release = usual_release();
  ReleaseDocuments docs = release_documents(release, mirror.base_url(), signer);
  const std::string size = "\"contentLength\":" + std::to_string(release.dmg.size());
  docs.manifest.replace(docs.manifest.find(size), size.size(), "\"contentLength\":3000000000");
  mirror.serve("/latest/manifest", docs.manifest);
  mirror.serve("/latest/checksums", docs.checksums);
  mirror.serve(release.appcast_path(), docs.appcast);
  auto out = install();
  EXPECT_EQ(out.text, "ChatGPT 安装包超过下载大小限制，已拒绝下载");
  EXPECT_EQ(mirror.request_count(release.dmg_path()), 0u);
}

TEST_F(Install, DiskImageAddressIsGivenOrHandedToOpen) {
  FixtureRelease arm = usual_release();
  arm.label = "arm64";
  publish_release(mirror, arm, signer);
  auto out = harness.call("codex_dmg_url", R"({"arch":"aarch64"})");
  ASSERT_TRUE(out.ok) << out;
  EXPECT_EQ(out.text, nlohmann::json(mirror.url("/latest/mac-arm64")).dump());
  EXPECT_EQ(harness.call("codex_dmg_url", R"({"arch":"i386"})").text, "不支持的应用架构");

  out = harness.call("open_codex_download", R"({"arch":"arm64"})");
  ASSERT_TRUE(out.ok) << out;
  EXPECT_EQ(out.text, "null");
  const std::string expected = "open " + mirror.url("/latest/mac-arm64") + "\n";
  for (int i = 0; i < 100 && log.text() != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.text(), expected);
}

// While a configuration write holds the lock and the mirror stalls, the commands that wait on them
// are only started by the dispatcher, and a main-thread command still answers at once; once both
// let go, the waiting commands give their usual answers.
TEST_F(Install, WindowKeepsAnsweringWhileTheConfigurationLockIsHeldAndTheMirrorStalls) {
  FixtureRelease arm = usual_release();
  arm.label = "arm64";
  publish_release(mirror, arm, signer);
  mirror.set_fault("/latest/manifest", {.kind = MirrorFault::Kind::Stall, .at = 0});
  std::promise<void> locked;
  std::promise<void> release;
  std::jthread writer([&locked, released = release.get_future()] {
    auto held = config_lock::lock().lock();
    locked.set_value();
    // Bounded, so that a dispatcher that waits for the lock fails the test instead of hanging it.
    released.wait_for(std::chrono::seconds(5));
  });
  bool let_go = false;
  auto let_go_now = [&] {
    if (std::exchange(let_go, true)) return;
    release.set_value();
    mirror.release_stalls();
  };
  // Also on a failed assertion: the writer lets go before it is joined.
  std::unique_ptr<void, std::function<void(void*)>> finally(&let_go, [&](void*) { let_go_now(); });
  locked.get_future().wait();

  using Clock = std::chrono::steady_clock;
  const auto within = std::chrono::milliseconds(100);
  const std::string input =
      R"({"input":{"gateway_base_url":"https://gw.example/v1","model":"m","provider":"Oxtaven","device_token":"t",)"
      R"("allow_real_write":false}})";
  const std::string dmg = nlohmann::json(mirror.url("/latest/mac-arm64")).dump();
  const std::tuple<std::string, std::string, std::string> calls[] = {
      {"codex_account_status", "{}", R"({"mode":"none","ownLogin":false,"ownAccountName":null})"},
      {"is_real_codex_configured", input, "false"},
      {"codex_dmg_url", R"({"arch":"arm64"})", dmg},
      {"open_codex_download", R"({"arch":"arm64"})", "null"},
  };
  std::vector<std::shared_ptr<DispatcherHarness::Pending>> waiting;
  for (const auto& [name, args, _] : calls) {
    auto before = Clock::now();
    waiting.push_back(harness.start(name, args));
    EXPECT_LT(Clock::now() - before, within) << name;
  }
  auto before = Clock::now();
  auto answered = harness.call("default_gateway_base_url");
  EXPECT_LT(Clock::now() - before, within);
  EXPECT_TRUE(answered.ok) << answered;
  for (const auto& w : waiting) {
    std::lock_guard lock(w->mutex);
    EXPECT_EQ(w->outcome.answers, 0) << w->outcome;
  }

  let_go_now();
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    auto out = DispatcherHarness::wait(waiting[i]);
    EXPECT_TRUE(out.ok) << std::get<0>(calls[i]) << ": " << out;
    EXPECT_EQ(out.text, std::get<2>(calls[i])) << std::get<0>(calls[i]);
  }
}

}  // namespace
}  // namespace oxtaven::testing
