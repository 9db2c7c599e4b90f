// Finding the installed app and the installation status, over a fake machine root.
#include <gtest/gtest.h>

#include <fstream>

#include "chatgpt/installation_status.h"
#include "chatgpt/installed_codex.h"
#include "support/fake_mac_root.h"
#include "support/fixture_bundle.h"
#include "support/stand_in_tools.h"

namespace oxtaven::codex_update {
namespace {

using testing::BundleSpec;

enum class Folder { System, Home };

BundleSpec build(std::string number) {
  BundleSpec spec;
  spec.version = std::move(number);
  return spec;
}

class Detection : public ::testing::Test {
 protected:
  std::filesystem::path place(Folder folder, const std::string& name, const BundleSpec& spec) {
    auto path = (folder == Folder::System ? root_.system_applications() : root_.home_applications()) / name;
    testing::make_bundle(path, spec);
    return path;
  }

  testing::FakeMacRoot root_;
  testing::ToolLog tool_log_{root_.root() / "tools.log"};
  testing::StandInTools tools_;
};

TEST_F(Detection, ChoosesByBuildThenNameThenLocation) {
  struct Bundle {
    Folder folder;
    std::string name;
    BundleSpec spec;
  };
  struct Case {
    const char* what;
    bool home_set;
    std::vector<Bundle> bundles;
    std::optional<std::pair<Folder, std::string>> chosen;
  };
  BundleSpec foreign = build("999");
  foreign.identifier = "com.example.notcodex";
  const Case cases[] = {
      {"nothing installed", true, {}, std::nullopt},
      {"no HOME still searches /Applications", false,
       {{Folder::System, "Codex.app", build("5")}, {Folder::Home, "ChatGPT.app", build("9")}},
       std::pair{Folder::System, "Codex.app"}},
      {"greater build wins over name and folder", true,
       {{Folder::System, "ChatGPT.app", build("100")}, {Folder::Home, "Codex.app", build("200")}},
       std::pair{Folder::Home, "Codex.app"}},
      {"equal builds: name priority", true,
       {{Folder::System, "Codex.app", build("7")}, {Folder::System, "ChatGPT.app", build("7")},
        {Folder::System, "OpenAI Codex.app", build("7")}},
       std::pair{Folder::System, "ChatGPT.app"}},
      {"equal build and name: the home copy", true,
       {{Folder::System, "ChatGPT.app", build("7")}, {Folder::Home, "ChatGPT.app", build("7")}},
       std::pair{Folder::Home, "ChatGPT.app"}},
      {"lower priorities in order", true,
       {{Folder::System, "OpenAI.Codex.app", build("7")}, {Folder::Home, "OpenAI Codex.app", build("7")}},
       std::pair{Folder::Home, "OpenAI Codex.app"}},
      {"names are case-sensitive", true, {{Folder::System, "chatgpt.app", build("7")}}, std::nullopt},
      {"foreign identifier skipped", true,
       {{Folder::System, "Codex.app", foreign}, {Folder::Home, "OpenAI.Codex.app", build("3")}},
       std::pair{Folder::Home, "OpenAI.Codex.app"}},
      {"unreadable build skipped", true,
       {{Folder::System, "ChatGPT.app", build("26.1")}, {Folder::System, "Codex.app", build("1")}},
       std::pair{Folder::System, "Codex.app"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& folder : {root_.system_applications(), root_.home_applications()}) {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
    }
    for (const auto& b : c.bundles) place(b.folder, b.name, b.spec);
    std::optional<testing::ScopedEnv> no_home;
    if (!c.home_set) no_home.emplace("HOME", std::nullopt);

    auto found = detect_installed_codex();
    if (!c.chosen) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    auto folder = c.chosen->first == Folder::System ? root_.system_applications() : root_.home_applications();
    EXPECT_EQ(found->bundle_path, folder / c.chosen->second);
  }
}

TEST_F(Detection, FillsVersionAndArchitectureFallbacks) {
  BundleSpec spec = build("21828");
  spec.short_version.reset();
  spec.archs.reset();
  place(Folder::System, "Codex.app", spec);
  auto found = detect_installed_codex();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "build 21828");
  EXPECT_EQ(found->arch, "x86_64");
  EXPECT_EQ(found->build, 21828u);

  BundleSpec arm = build("3");
  arm.archs = "arm64";
  place(Folder::Home, "Codex.app", arm);
  auto at = detect_installed_at_path(root_.home_applications() / "Codex.app");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->version, "26.415.1");
  EXPECT_EQ(at->arch, "arm64");
}

TEST_F(Detection, NamePriorityIsExact) {
  EXPECT_EQ(app_name_priority("/Applications/ChatGPT.app"), 4);
  EXPECT_EQ(app_name_priority("/Applications/Codex.app"), 3);
  EXPECT_EQ(app_name_priority("/x/OpenAI Codex.app"), 2);
  EXPECT_EQ(app_name_priority("OpenAI.Codex.app"), 1);
  EXPECT_EQ(app_name_priority("/Applications/codex.app"), 0);
  EXPECT_EQ(app_name_priority("/Applications/\xFF.app"), 0);
}

TEST_F(Detection, PreferredCliLooksInsideTheChosenApp) {
  EXPECT_EQ(preferred_installed_codex_cli(), std::nullopt);

  BundleSpec both;
  both.extra_files = {{"Contents/Resources/codex-cli/bin/codex", "#!/bin/sh\n"}, {"Contents/Resources/codex", "x"}};
  auto app = place(Folder::System, "Codex.app", both);
  EXPECT_EQ(preferred_installed_codex_cli(), app / "Contents/Resources/codex-cli/bin/codex");

  BundleSpec plain;
  plain.extra_files = {{"Contents/Resources/codex", "x"}};
  app = place(Folder::System, "Codex.app", plain);
  EXPECT_EQ(preferred_installed_codex_cli(), app / "Contents/Resources/codex");

  app = place(Folder::System, "Codex.app", BundleSpec{});
  std::filesystem::create_directories(app / "Contents/Resources/codex");
  EXPECT_EQ(preferred_installed_codex_cli(), std::nullopt);

  // A link to a regular file counts; the link's own path is returned.
  std::ofstream(root_.root() / "real-codex") << "x";
  std::filesystem::create_directories(app / "Contents/Resources/codex-cli/bin");
  std::filesystem::create_symlink(root_.root() / "real-codex", app / "Contents/Resources/codex-cli/bin/codex");
  EXPECT_EQ(preferred_installed_codex_cli(), app / "Contents/Resources/codex-cli/bin/codex");
}

TEST_F(Detection, StatusWithoutAnApp) {
  EXPECT_EQ(detect_codex_installation().to_json().dump(),
            R"({"installed":false,"readyForOxtaven":false,"downloadRequired":true,"currentVersion":null,)"
            R"("currentBuild":null,"installPath":null,"localizationStatus":"unknown","localizationReason":""})");
}

TEST_F(Detection, StatusFollowsTheGateUnlessThePatchVerifies) {
  struct Case {
    const char* what;
    BundleSpec spec;
    bool ready;
    int verify_runs;  // the patch check's and the gate's
    bool gatekeeper_asked;
  };
  auto with = [](auto change) {
    BundleSpec spec = build("4242");
    change(spec);
    return spec;
  };
  const Case cases[] = {
      {"intact OpenAI app", with([](BundleSpec&) {}), true, 1, true},
      {"Gatekeeper refuses", with([](BundleSpec& s) { s.gatekeeper_error = "rejected"; }), false, 1, true},
      {"patched and verified, though the gate would refuse",
       with([](BundleSpec& s) {
         s.team = "PATCHTEAM1";
         s.marker = testing::marker_json(s.asar);
       }),
       true, 1, false},
      {"patched but no longer verifies",
       with([](BundleSpec& s) {
         s.marker = testing::marker_json(s.asar);
         s.verify_error = "a sealed resource is missing or invalid";
       }),
       false, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tool_log_.clear();
    auto app = place(Folder::System, "Codex.app", c.spec);
    auto status = detect_codex_installation();
    auto expected = nlohmann::ordered_json::parse(
        std::string(R"({"installed":true,"readyForOxtaven":)") + (c.ready ? "true" : "false") +
        R"(,"downloadRequired":)" + (c.ready ? "false" : "true") + R"(,"currentVersion":"26.415.1","currentBuild":4242,)" +
        R"("installPath":")" + app.string() + R"(","localizationStatus":")" + (c.ready ? "deferred" : "repairRequired") +
        R"(","localizationReason":")" + (c.ready ? "officialLanguageSetting" : "applicationIntegrityFailed") + "\"}");
    EXPECT_EQ(status.to_json(), expected);
    auto log = tool_log_.text();
    int verify_runs = 0;
    for (auto at = log.find("codesign --verify"); at != std::string::npos; at = log.find("codesign --verify", at + 1))
      ++verify_runs;
    EXPECT_EQ(verify_runs, c.verify_runs) << log;
    EXPECT_EQ(log.find("spctl") != std::string::npos, c.gatekeeper_asked) << log;
  }
}

TEST_F(Detection, SignatureRefusalCarriesTheGateText) {
  BundleSpec spec;
  spec.identifier = "com.openai.chat";
  auto app = place(Folder::System, "ChatGPT.app", spec);
  auto verified = commands::verify_openai_app_signature(app);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(),
            "安装包安全校验失败，已拒绝自动安装: signature verification error: CFBundleIdentifier mismatch: got "
            "com.openai.chat, expected com.openai.codex (this is ChatGPT Classic \u2014 a different product this tool "
            "never manages)");
  EXPECT_TRUE(commands::verify_openai_app_signature(place(Folder::System, "Codex.app", BundleSpec{})));
}

}  // namespace
}  // namespace oxtaven::codex_update
