// The real program updates itself: run from an installed folder of its own under Xvfb, it finds
// version 0.1.25 in the fake gateway's update feed over HTTPS, and "立即更新" shows the download's
// progress, verifies the archive's minisign signature (a key made at test time), swaps the installed
// folder and restarts into the new version. Runs under tests/platform/with_secret_service.sh, as the
// sign-in keeps its session in the keychain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gateway_window_test.h"
#include "shell/updater_test_support.h"

namespace oxtaven {
namespace {

// First run: sign in, take the offer, follow the card. Second run (after the restart): report the
// version the program now has and the one the settings page shows.
constexpr const char* kUpdateScript = R"JS(
    // The session is restored after the restart; the form is filled when it is not.
    const signIn = async () => {
      const view = await until('sign-in form or signed-in view', () => signedInAs() || document.querySelector('form.ox-signin-form'));
      if (view instanceof HTMLFormElement) submitSignIn(view);
      await until('signed-in view', signedInAs);
    };
    const buttonNamed = (scope, text) => [...scope.querySelectorAll('button')].find((x) => x.textContent.trim() === text);
    if ((await shell('test.log', {})).value.includes('report offered')) {
      await report('relaunched as ' + await b.version());
      await signIn();
      buttonNamed(document.querySelector('nav'), '设置').click();
      await report('settings ' + await until('version row', () => document.querySelector('.ox-settings-version')?.textContent));
      await b.exit(0);
      return;
    }
    await signIn();
    await report('offered ' + await until('update card', () => document.querySelector('.ox-update-card-title')?.textContent));
    const seen = new Set();
    new MutationObserver(() => {
      const detail = document.querySelector('.ox-update-card-detail')?.textContent;
      if (detail && !seen.has(detail)) {
        seen.add(detail);
        void report('progress ' + detail);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    buttonNamed(document.querySelector('.ox-update-card'), '立即更新').click();
)JS";

class SelfUpdateSmokeTest : public GatewayWindowTest {
 protected:
  void SetUp() override {
    GatewayWindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(make_certificates());
    ASSERT_NO_FATAL_FAILURE(install_program());
    ASSERT_NO_FATAL_FAILURE(make_update());
    ASSERT_NO_FATAL_FAILURE(start_gateway({"0.1.25", archive_.string(), archive_.string() + ".minisig"}));
  }

  // The program as installed: its executable alone in a folder that the update replaces.
  void install_program() {
    std::filesystem::create_directories(installed_);
    std::error_code ec;
    std::filesystem::create_hard_link(kProgram, installed_ / "oxtaven", ec);
    if (ec) std::filesystem::copy_file(kProgram, installed_ / "oxtaven", ec);
    ASSERT_FALSE(ec) << ec.message();
  }

  // Version 0.1.25: a folder whose executable starts this build as that version, packed and
  // signed with a trusted comment that names the archive and the version.
  void make_update() {
    const auto folder = dir_ / "pack" / "Oxtaven";
    std::filesystem::create_directories(folder);
    testing::write_text(folder / "oxtaven", std::string("#!/bin/sh\nOXTAVEN_TEST_APP_VERSION=0.1.25\n"
                                                        "export OXTAVEN_TEST_APP_VERSION\nexec '") +
                                                kProgram + "' \"$@\"\n");
    std::filesystem::permissions(folder / "oxtaven", std::filesystem::perms::owner_all);
    process::Command tar("/usr/bin/tar");
    tar.args({"-czf", archive_.string(), "-C", (dir_ / "pack").string(), "Oxtaven"});
    ASSERT_NO_FATAL_FAILURE(run_ok(tar));
    pair_ = testing::MinisignPair::make(dir_ / "keys");
    (void)pair_.sign(archive_, "file:" + archive_.filename().string() + " version:0.1.25");
  }

  std::filesystem::path installed_ = dir_ / "apps" / "Oxtaven";
  std::filesystem::path archive_ = dir_ / "Oxtaven-0.1.25.tar.gz";
  testing::MinisignPair pair_;
};

TEST_F(SelfUpdateSmokeTest, InstallsTheOfferedVersionOverTheInstalledFolderAndRestartsIntoIt) {
  write_page(gateway_page(kUpdateScript));
  process::Command command = gateway_program(installed_ / "oxtaven");
  command.env("OXTAVEN_TEST_UPDATER_PUBKEY", pair_.pubkey_setting).env("CURL_CA_BUNDLE", (dir_ / "ca.pem").string());
  auto run = process::spawn(command, {.in = process::Stdio::Null, .out = process::Stdio::Null});
  ASSERT_TRUE(run) << run.error();

  const std::string offered_and_updated[] = {
      "report offered Oxtaven v0.1.25",
      "report progress 正在安装，完成后自动重启",
      "report relaunched as 0.1.25",
      "report settings v0.1.25",
  };
  ASSERT_NE(wait_for_each(offered_and_updated), std::string::npos);
  // The archive comes in pieces: the card showed a share of it on the way.
  const std::string log = read_file(log_path());
  constexpr std::string_view kShare = "report progress 已下载 ";
  bool partway = false;
  for (auto at = log.find(kShare); at != std::string::npos; at = log.find(kShare, at + 1)) {
    const int percent = std::atoi(log.c_str() + at + kShare.size());
    partway = partway || (percent > 0 && percent < 100);
  }
  EXPECT_TRUE(partway) << log;
  // The restart replaced the process image: the same process ends.
  auto ended = run->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code(), 0) << ended->display();

  // The installed folder holds the new version, with nothing left beside it.
  EXPECT_NE(read_file(installed_ / "oxtaven").find("OXTAVEN_TEST_APP_VERSION=0.1.25"), std::string::npos);
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "apps")) beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"Oxtaven"});
}

}  // namespace
}  // namespace oxtaven
