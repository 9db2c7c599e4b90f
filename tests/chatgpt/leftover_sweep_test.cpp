// What a crash part-way through a copy, an install or an update leaves, and the next detection's
// sweep of it.
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>

#include "app_e2e_fixture.h"
#include "base/encoding.h"
#include "chatgpt/install/codex_install.h"
#include "chatgpt/update/app_update.h"

namespace oxtaven::testing {
namespace {

namespace fs = std::filesystem;

// Programs killed part-way through a copy, and the copy tools they leave behind still writing; all
// of them end with the test, also when it fails. The copy tool stand-in writes a first file into
// any staged or hidden copy, keeps it open and waits, recording its id under `started`.
class Crashes {
 public:
  Crashes(StandInTools& tools, fs::path work) : started_(work / "copy-tools") {
    fs::create_directories(started_);
    const fs::path ditto = work / "ditto";
    std::ofstream(ditto) << "#!/bin/sh\n"
                            "case \"$#:$2\" in\n"
                            "  2:*/staged.app|2:*.oxtaven-copy-*)\n"
                            "    mkdir -p \"$2/Contents\" || exit 1\n"
                            "    exec 3>\"$2/Contents/partial\"\n"
                            "    echo $$ >\"" + started_.string() + "/$$\"\n"
                            "    exec sleep 600 ;;\n"
                            "esac\n"
                            "exec \"" + stand_in_script("ditto").string() + "\" \"$@\"\n";
    fs::permissions(ditto, fs::perms::owner_all);
    tools.replace(tools::Tool::Ditto, ditto);
    // A copy tool whose program was killed becomes this test's child, so the test can reap it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  ~Crashes() {
    end_copy_tools();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // Runs `body` in a child program and kills that program once its copy tool is writing.
  template <class Body>
  bool kill_during(Body body) {
    const std::size_t before = copy_tools().size();
    pid_t pid = ::fork();
    if (pid == 0) {
      body();
      ::_exit(0);
    }
    bool writing = false;
    for (int i = 0; i < 1500 && !writing && pid > 0; ++i) {
      writing = copy_tools().size() > before;
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return writing;
  }

  void end_copy_tools() {
    for (pid_t pid : copy_tools()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      fs::remove(started_ / std::to_string(pid));
    }
  }

 private:
  std::vector<pid_t> copy_tools() const {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(started_, ec)) pids.push_back(std::stoi(e.path().filename().string()));
    return pids;
  }
  fs::path started_;
};

class LeftoverSweep : public AppE2E {};

// A copy, an install and an update killed part-way leave their folders, and their copy tools go on
// writing. Detection leaves each folder while something writes in it, sweeps it once its program is
// gone and nothing writes there, and never touches a folder of a live program.
TEST_F(LeftoverSweep, DetectionSweepsWhatKilledCopiesInstallsAndUpdatesLeft) {
  // Build 120: the disk image holds ChatGPT.app and the update archive Codex.app.
  FixtureRelease release;
  {
    TempDir volume;
    make_bundle(volume / "ChatGPT.app", {.version = "120", .short_version = "1.2.0"});
    release.dmg = disk_image_of(volume.path());
  }
  release.build = 120;
  release.version = "1.2.0";
  release.archive_name = "Codex-darwin-x64-1.2.0.zip";
  {
    TempDir contents;
    make_bundle(contents / "Codex.app", {.version = "120", .short_version = "1.2.0"});
    release.archive = zip_archive_of(contents.path());
  }
  publish_release(mirror, release, signer);
  auto approved = chatgpt_release::fetch("macos", release.label);
  ASSERT_TRUE(approved) << approved.error();
  make_bundle(work / "source/ChatGPT.app", {});
  const fs::path apps = root.system_applications();
  const std::string live = ".oxtaven-update-" + std::to_string(::getpid()) + "-1";
  fs::create_directories(apps / live / "unpacked");

  Crashes crashes(tools, work.path());
  ASSERT_TRUE(crashes.kill_during([&] { (void)commands::copy_codex_app(work / "source/ChatGPT.app", apps / "ChatGPT.app"); }));
  ASSERT_TRUE(crashes.kill_during([&] {
    (void)commands::install_codex_app_from_url(approved->disk_image.url, harness.app(), "r1", false, *approved);
  }));
  const fs::path app = apps / "Codex.app";
  make_bundle(app, {.version = "100", .short_version = "1.0.100"});
  ASSERT_TRUE(crashes.kill_during([&] {
    (void)codex_update::update_codex_app_blocking(harness.app(), "u1", 100, 120, app.string());
  }));

  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& name : names_in(apps))
      if (name != "Codex.app" && name != live) names.push_back(name);
    for (const auto& name : names_in(tmp())) names.push_back(name);
    return names;
  };
  auto before = leftovers();
  ASSERT_EQ(before.size(), 3u) << ::testing::PrintToString(before);
  EXPECT_NE(before[0].find(".ChatGPT.app.oxtaven-copy-"), std::string::npos) << before[0];
  EXPECT_TRUE(before[1].starts_with(".oxtaven-update-")) << before[1];
  EXPECT_TRUE(before[2].starts_with("oxtaven-install-")) << before[2];

  // Their programs are gone, but the copy tools still write.
  ASSERT_TRUE(harness.call("detect_codex_installation").ok);
  EXPECT_EQ(leftovers(), before);

  crashes.end_copy_tools();
  auto detected = harness.call("detect_codex_installation");
  ASSERT_TRUE(detected.ok) << detected;
  EXPECT_TRUE(detected.text.starts_with(R"({"installed":true,)")) << detected.text;
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(apps / live / "unpacked")) << "a live program's folder stays";
}

// Only a folder whose whole name is one this program writes is swept: one whose name merely begins
// like ours, or is ours but for the form of its random part, stays with everything in it, however
// abandoned it looks (this user's, its "creator" gone, nothing using it).
TEST_F(LeftoverSweep, SweepsOnlyWholeNamesTheProgramWritesAndKeepsLookAlikes) {
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string pid = std::to_string(ended);
  const std::string uuid = uuid_v4();
  std::string upper = uuid;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string version_1 = uuid;
  version_1[14] = '1';
  const fs::path home_apps = root.home_applications();
  const fs::path system_apps = root.system_applications();
  struct Case {
    fs::path folder;
    std::string name;
    bool swept;
  };
  const std::vector<Case> cases = {
      {home_apps, ".ChatGPT.app.oxtaven-copy-" + pid + "-" + uuid, true},
      {system_apps, ".OpenAI Codex.app.oxtaven-copy-" + pid + "-" + uuid, true},
      {home_apps, ".oxtaven-update-" + pid + "-1765700000123456789", true},
      {tmp(), "oxtaven-install-" + pid + "-aZ09xY", true},
      {home_apps, ".notes.oxtaven-copy-" + pid + "-mine", false},
      {home_apps, ".notes.oxtaven-copy-" + pid + "-" + uuid, false},
      {home_apps, ".chatgpt.app.oxtaven-copy-" + pid + "-" + uuid, false},
      {home_apps, ".ChatGPT.app.oxtaven-copy-" + pid + "-mine", false},
      {home_apps, ".ChatGPT.app.oxtaven-copy-" + pid + "-" + upper, false},
      {home_apps, ".ChatGPT.app.oxtaven-copy-" + pid + "-" + version_1, false},
      {home_apps, ".ChatGPT.app.oxtaven-copy-" + pid + "-" + uuid + "-old", false},
      {home_apps, ".ChatGPT.app.oxtaven-copy-0" + pid + "-" + uuid, false},
      {home_apps, ".x.ChatGPT.app.oxtaven-copy-" + pid + "-" + uuid, false},
      {home_apps, ".oxtaven-update-" + pid + "-mine", false},
      {home_apps, ".oxtaven-update-" + pid + "-01", false},
      {home_apps, ".oxtaven-update-" + pid + "-", false},
      {tmp(), "oxtaven-install-" + pid + "-my project", false},
      {tmp(), "oxtaven-install-" + pid + "-aZ09x", false},
      {tmp(), "oxtaven-install-" + pid + "-aZ09xYz", false},
      {tmp(), "oxtaven-install-" + pid + "-aZ_9xY", false},
      {tmp(), "oxtaven-install-+" + pid + "-aZ09xY", false},
      {tmp(), "my-oxtaven-install-" + pid + "-aZ09xY", false},
  };
  for (const auto& c : cases) {
    fs::create_directories(c.folder / c.name / "Contents");
    std::ofstream(c.folder / c.name / "Contents" / "work") << "kept";
  }
  auto detected = harness.call("detect_codex_installation");
  ASSERT_TRUE(detected.ok) << detected;
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(c.folder / c.name / "Contents" / "work"), !c.swept) << c.name;
  }
}

// What an update killed between its swap and the removal of the old app (or whose removal
// failed) leaves in its kept staging folder, and what the next detection makes of it: an empty
// install path gets the old app back; an app in place makes the kept copy a spare, which goes.
// Anything else (a creator still running, an install path holding no readable app, a folder that
// does not name its bundle) stays as it is.
TEST_F(LeftoverSweep, AKeptOldAppIsPutBackOrTakenAfterAKillBetweenTheSwapAndItsRemoval) {
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  enum class At { Nothing, NewApp, NotAnApp };
  enum class Backup { Whole, PartlyRemoved };
  enum class Outcome { Restored, Taken, Left };
  struct Case {
    std::string name;
    At install;
    Backup backup;
    bool staged_left;    // the new copy is still in the folder: the swap had not moved it in
    pid_t creator;
    bool names_bundle;   // the folder's note of the bundle it belongs to
    Outcome outcome;
  };
  const Case cases[] = {
      {"killed after the old app moved aside", At::Nothing, Backup::Whole, true, ended, true, Outcome::Restored},
      {"killed after the new app moved in, before or after its check", At::NewApp, Backup::Whole, false, ended, true,
       Outcome::Taken},
      {"killed part-way through removing the old app", At::NewApp, Backup::PartlyRemoved, false, ended, true,
       Outcome::Taken},
      {"its program still runs", At::NewApp, Backup::Whole, false, ::getppid(), true, Outcome::Left},
      {"no readable app at the install path", At::NotAnApp, Backup::Whole, false, ended, true, Outcome::Left},
      {"the bundle it belongs to is not named", At::NewApp, Backup::Whole, false, ended, false, Outcome::Left},
  };
  const fs::path apps = root.system_applications();
  const fs::path app = apps / "Codex.app";
  for (const auto& c : cases) {
    const fs::path staging = apps / (".oxtaven-update-" + std::to_string(c.creator) + "-1765700000123456789");
    fs::remove_all(app);
    fs::remove_all(staging);
    const BundleSpec old_app{.version = "100", .extra_files = {{"Contents/Resources/mark", "old"}}};
    const BundleSpec new_app{.version = "120", .extra_files = {{"Contents/Resources/mark", "new"}}};
    make_bundle(staging / "backup.app", old_app);
    if (c.backup == Backup::PartlyRemoved) fs::remove_all(staging / "backup.app/Contents/Info.plist");
    if (c.staged_left) make_bundle(staging / "staged.app", new_app);
    if (c.names_bundle) std::ofstream(staging / std::string(codex_update::kKeptBundleNameFile)) << "Codex.app";
    if (c.install == At::NewApp) make_bundle(app, new_app);
    if (c.install == At::NotAnApp) make_bundle(app, {.info_plist = false});

    auto detected = harness.call("detect_codex_installation");
    ASSERT_TRUE(detected.ok) << c.name << ": " << detected;
    switch (c.outcome) {
      case Outcome::Restored:
        EXPECT_EQ(file_text(app / "Contents/Resources/mark"), "old") << c.name;
        EXPECT_FALSE(fs::exists(staging)) << c.name;
        break;
      case Outcome::Taken:
        EXPECT_EQ(file_text(app / "Contents/Resources/mark"), "new") << c.name;
        EXPECT_FALSE(fs::exists(staging)) << c.name;
        break;
      case Outcome::Left:
        EXPECT_TRUE(fs::exists(staging / "backup.app/Contents/Resources/mark")) << c.name;
        EXPECT_EQ(fs::exists(app / "Contents/Resources/mark"), c.install == At::NewApp) << c.name;
        break;
    }
    EXPECT_EQ(names_in(apps).size(), c.outcome == Outcome::Left ? 2u : 1u) << c.name;
    fs::remove_all(staging);
  }
}

// The real update, killed as the swap moves the new app in: just before (the install path is
// empty) and just after (the new app is in place). The next detection leaves a working app
// either way, and nothing of the update behind.
TEST_F(LeftoverSweep, AnUpdateKilledAtTheSwapLeavesAWorkingAppAndNothingElse) {
  FixtureRelease release;
  {
    TempDir contents;
    make_bundle(contents / "Codex.app", {.version = "120", .extra_files = {{"Contents/Resources/mark", "new"}}});
    release.archive = zip_archive_of(contents.path());
  }
  release.build = 120;
  release.version = "1.2.0";
  release.archive_name = "Codex-darwin-x64-1.2.0.zip";
  publish_release(mirror, release, signer);
  const fs::path apps = root.system_applications();
  const fs::path app = apps / "Codex.app";
  struct Case {
    std::string name;
    bool moved_in;
    std::string mark;
  };
  const Case cases[] = {{"before the new app moved in", false, "old"}, {"after the new app moved in", true, "new"}};
  for (const auto& c : cases) {
    make_bundle(app, {.version = "100", .extra_files = {{"Contents/Resources/mark", "old"}}});
    pid_t pid = ::fork();
    if (pid == 0) {
      fs_ops::set_fault_hook([&](std::string_view step, const fs::path& to) {
        if (step != "rename" || to != app) return 0;
        if (c.moved_in) {
          for (const auto& e : fs::directory_iterator(apps))
            if (e.path().filename().string().starts_with(".oxtaven-update-" + std::to_string(::getpid()) + "-"))
              fs::rename(e.path() / "staged.app", app);
        }
        ::raise(SIGKILL);
        return 0;
      });
      (void)codex_update::update_codex_app_blocking(harness.app(), "u1", 100, 120, app.string());
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name << ": the update was not killed";
    auto names = names_in(apps);
    ASSERT_EQ(names.size(), c.moved_in ? 2u : 1u) << c.name << ": " << ::testing::PrintToString(names);
    EXPECT_TRUE(fs::exists(apps / names[0] / "backup.app/Contents/Resources/mark")) << c.name;

    auto detected = harness.call("detect_codex_installation");
    ASSERT_TRUE(detected.ok) << c.name << ": " << detected;
    EXPECT_EQ(file_text(app / "Contents/Resources/mark"), c.mark) << c.name;
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Codex.app"}) << c.name;
  }
}

}  // namespace
}  // namespace oxtaven::testing
