#pragma once
// The ChatGPT app commands end to end: the program's own dispatcher and wiring, a fake machine
// (system and home applications folders, HOME, TMPDIR), the fixture mirror with a signed release,
// and the macOS tool stand-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_wiring.h"
#include "app/dispatcher_harness.h"
#include "base/files.h"
#include "base/paths.h"
#include "chatgpt/chatgpt_release.h"
#include "engine/network.h"
#include "engine/swap/swap.h"
#include "engine/verify.h"
#include "support/fake_mac_root.h"
#include "support/fixture_app_image.h"
#include "support/fixture_bundle.h"
#include "support/fixture_release.h"
#include "support/stand_in_tools.h"

namespace oxtaven::testing {

class AppE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    codex_mac_engine::network::set_ca_bundle_for_tests(mirror.ca_file().string());
    chatgpt_release::set_mirror_base_url_for_tests(mirror.base_url());
    codex_mac_engine::verify::set_sparkle_pubkey_for_tests(signer.public_key_base64());
    // The install's staging folder goes here, where the tests can see that nothing is left.
    std::filesystem::create_directories(tmp());
    tmpdir.emplace("TMPDIR", tmp().string());
  }
  void TearDown() override {
    fs_ops::set_fault_hook({});
    // Whatever the stand-in `open` started from the fake machine ends with the test.
    for (const auto& folder : {root.system_applications(), root.home_applications()}) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        (void)codex_mac_engine::swap::force_quit_codex_at(e.path());
    }
    codex_mac_engine::verify::set_sparkle_pubkey_for_tests("");
    chatgpt_release::set_mirror_base_url_for_tests("");
    codex_mac_engine::network::set_ca_bundle_for_tests("");
  }

  std::filesystem::path tmp() const { return work / "tmp"; }
  std::filesystem::path cache() const { return root.home() / "Library/Caches" / std::string(app_identifier()) / "downloads"; }
  std::vector<std::string> names_in(const std::filesystem::path& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The events of one kind as parsed payloads.
  std::vector<nlohmann::json> events(std::string_view name) {
    std::vector<nlohmann::json> out;
    for (const auto& [event, payload] : harness.app().events())
      if (event == name) out.push_back(nlohmann::json::parse(payload));
    return out;
  }
  static std::vector<std::string> phases(const std::vector<nlohmann::json>& payloads) {
    std::vector<std::string> out;
    for (const auto& p : payloads)
      if (out.empty() || out.back() != p["phase"]) out.push_back(p["phase"]);
    return out;
  }

  // Waits a little for a background start of the stand-in `open`.
  static bool eventually_running(const std::filesystem::path& bundle) {
    for (int i = 0; i < 100; ++i) {
      if (codex_mac_engine::swap::codex_running_at(bundle)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  FakeMacRoot root;
  TempDir work;
  std::optional<ScopedEnv> tmpdir;
  ToolLog log{work / "tools.log"};
  // CC Switch is looked for among this test's own processes only.
  ScopedEnv ps_scope{"OXTAVEN_PS_PARENT", std::to_string(::getpid())};
  StandInTools tools;
  FixtureMirror mirror;
  Ed25519Signer signer;
  DispatcherHarness harness{app::wired_command_bodies()};
};

}  // namespace oxtaven::testing
