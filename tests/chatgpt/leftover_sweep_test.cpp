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
#include "chatgpt/update/kept_backup.h"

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

class LeftoverSweep : public AppE2E {
 protected:
  // Build 120 on the mirror, whose archive holds a Codex.app reporting `bundle_build` (marked "new").
  void publish_update(std::uint64_t bundle_build) {
    FixtureRelease release;
    {
      TempDir contents;
      make_bundle(contents / "Codex.app",
                  {.version = std::to_string(bundle_build), .extra_files = {{"Contents/Resources/mark", "new"}}});
      release.archive = zip_archive_of(contents.path());
    }
    release.build = 120;
    release.version = "1.2.0";
    release.archive_name = "Codex-darwin-x64-1.2.0.zip";
    publish_release(mirror, release, signer);
  }
  static bool killed(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
};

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

// What an update stopped between its swap and the removal of the old app leaves in its kept
// staging folder (a kill or power loss, a failed rollback, a removal that failed), and what the
// next detection makes of it. The kept copy goes only beside the very app the update verified,
// still whole; anything else at the install path goes aside into the folder and the kept copy
// goes back. What cannot be judged or moved safely (a creator still running, a folder that does
// not name its bundle, a kept copy that is no longer a readable app) stays as it is.
TEST_F(LeftoverSweep, AKeptOldAppIsPutBackOrTakenByWhatTheUpdateVerified) {
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  // At the install path: the update's new app, another whole app with the same build put there
  // since, the new app with its executable and resources gone but its Info.plist readable (a stop
  // part-way through a removal), a refused build, something that is no app.
  enum class At { Nothing, NewApp, OtherApp, HalfRemoved, Refused, NotAnApp };
  enum class Backup { Whole, PartlyRemoved };
  enum class Outcome { Restored, Taken, Left };
  struct Case {
    std::string name;
    At install;
    bool verdict;        // the update recorded the new app as verified
    Backup backup;
    pid_t creator;
    bool names_bundle;   // the folder's note of the bundle it belongs to
    Outcome outcome;
  };
  const pid_t live = ::getppid();
  const Case cases[] = {
      {"killed after the old app moved aside", At::Nothing, false, Backup::Whole, ended, true, Outcome::Restored},
      {"the install path emptied after the verdict", At::Nothing, true, Backup::Whole, ended, true, Outcome::Restored},
      {"killed after the verdict, before the old app's removal", At::NewApp, true, Backup::Whole, ended, true,
       Outcome::Taken},
      {"killed part-way through the old app's removal", At::NewApp, true, Backup::PartlyRemoved, ended, true,
       Outcome::Taken},
      {"killed after the new app moved in, before its verdict", At::NewApp, false, Backup::Whole, ended, true,
       Outcome::Restored},
      {"another app put there after the verdict", At::OtherApp, true, Backup::Whole, ended, true, Outcome::Restored},
      {"the verified app half removed since", At::HalfRemoved, true, Backup::Whole, ended, true, Outcome::Restored},
      {"a refused app the rollback could not remove", At::Refused, false, Backup::Whole, ended, true,
       Outcome::Restored},
      {"killed part-way through the rollback's removal", At::HalfRemoved, false, Backup::Whole, ended, true,
       Outcome::Restored},
      {"no readable app at the install path", At::NotAnApp, false, Backup::Whole, ended, true, Outcome::Restored},
      {"its program still runs", At::Refused, false, Backup::Whole, live, true, Outcome::Left},
      {"the bundle it belongs to is not named", At::Refused, false, Backup::Whole, ended, false, Outcome::Left},
      {"the old app lost its Info.plist, no verdict", At::NewApp, false, Backup::PartlyRemoved, ended, true,
       Outcome::Left},
  };
  const fs::path apps = root.system_applications();
  const fs::path app = apps / "Codex.app";
  auto bundle = [](std::string build, std::string mark) {
    return BundleSpec{.version = std::move(build), .extra_files = {{"Contents/Resources/mark", std::move(mark)}}};
  };
  for (const auto& c : cases) {
    const fs::path staging = apps / (".oxtaven-update-" + std::to_string(c.creator) + "-1765700000123456789");
    fs::remove_all(app);
    fs::remove_all(staging);
    make_bundle(staging / "backup.app", bundle("100", "old"));
    if (c.backup == Backup::PartlyRemoved) fs::remove_all(staging / "backup.app/Contents/Info.plist");
    if (c.install == At::Nothing) make_bundle(staging / "staged.app", bundle("120", "new"));
    if (c.names_bundle) std::ofstream(staging / std::string(codex_update::kKeptBundleNameFile)) << "Codex.app";
    std::string at_install = "new";
    if (c.install != At::Nothing || c.verdict) make_bundle(app, bundle("120", "new"));
    if (c.verdict) ASSERT_TRUE(codex_update::record_verified_app(staging, app, 120));
    if (c.install == At::Nothing) fs::remove_all(app);
    if (c.install == At::OtherApp) {
      // Made while the verified one still exists, so it is surely another folder.
      make_bundle(work / "other.app", bundle("120", at_install = "other"));
      fs::remove_all(app);
      fs::rename(work / "other.app", app);
    }
    if (c.install == At::HalfRemoved) {
      fs::remove_all(app / "Contents/MacOS");
      fs::remove_all(app / "Contents/Resources/app.asar");
    }
    if (c.install == At::Refused) make_bundle(app, bundle("119", at_install = "refused"));
    if (c.install == At::NotAnApp) make_bundle(app, {.info_plist = false, .extra_files = {{"Contents/Resources/mark", at_install = "none"}}});
    const bool set_aside = c.outcome == Outcome::Restored && c.install != At::Nothing;

    auto detected = harness.call("detect_codex_installation");
    ASSERT_TRUE(detected.ok) << c.name << ": " << detected;
    switch (c.outcome) {
      case Outcome::Restored:
        EXPECT_EQ(file_text(app / "Contents/Resources/mark"), "old") << c.name;
        EXPECT_TRUE(detected.text.starts_with(R"({"installed":true,"readyForOxtaven":true,)")) << c.name;
        if (set_aside) {
          EXPECT_EQ(file_text(staging / "set-aside.app/Contents/Resources/mark"), at_install) << c.name;
        } else {
          EXPECT_FALSE(fs::exists(staging)) << c.name;
        }
        break;
      case Outcome::Taken:
        EXPECT_EQ(file_text(app / "Contents/Resources/mark"), "new") << c.name;
        EXPECT_FALSE(fs::exists(staging)) << c.name;
        break;
      case Outcome::Left:
        EXPECT_TRUE(fs::exists(staging / "backup.app/Contents/Resources/mark")) << c.name;
        EXPECT_EQ(file_text(app / "Contents/Resources/mark"), at_install) << c.name;
        break;
    }
    EXPECT_EQ(names_in(apps).size(), c.outcome == Outcome::Left || set_aside ? 2u : 1u) << c.name;
    fs::remove_all(staging);
  }
}

// An app set aside for a kept old one stays in the update's folder for a week, so nothing is lost
// at once, and the sweep takes the folder after that, so nothing piles up.
TEST_F(LeftoverSweep, AnAppSetAsideIsKeptForAWeekThenSwept) {
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const fs::path apps = root.system_applications();
  const fs::path app = apps / "Codex.app";
  const fs::path staging = apps / (".oxtaven-update-" + std::to_string(ended) + "-1765700000123456789");
  make_bundle(staging / "backup.app", {.version = "100", .extra_files = {{"Contents/Resources/mark", "old"}}});
  std::ofstream(staging / std::string(codex_update::kKeptBundleNameFile)) << "Codex.app";
  make_bundle(app, {.version = "119", .extra_files = {{"Contents/Resources/mark", "refused"}}});

  ASSERT_TRUE(harness.call("detect_codex_installation").ok);
  ASSERT_TRUE(harness.call("detect_codex_installation").ok);
  EXPECT_EQ(file_text(staging / "set-aside.app/Contents/Resources/mark"), "refused");

  const fs::path note = staging / std::string(codex_update::kSetAsideNote);
  fs::last_write_time(note, fs::file_time_type::clock::now() - codex_update::kSetAsideRetention + std::chrono::hours(1));
  ASSERT_TRUE(harness.call("detect_codex_installation").ok);
  EXPECT_TRUE(fs::exists(staging / "set-aside.app")) << "an hour short of the week";

  fs::last_write_time(note, fs::file_time_type::clock::now() - codex_update::kSetAsideRetention - std::chrono::hours(1));
  ASSERT_TRUE(harness.call("detect_codex_installation").ok);
  EXPECT_EQ(names_in(apps), std::vector<std::string>{"Codex.app"});
  EXPECT_EQ(file_text(app / "Contents/Resources/mark"), "old");
}

// The real update, killed as the swap moves the new app in: just before (the install path is
// empty) and just after (the new app is in place, not yet verified). The next detection leaves the
// old app working either way; a new app the update never judged goes aside, not away.
TEST_F(LeftoverSweep, AnUpdateKilledAtTheSwapLeavesTheOldAppWorking) {
  publish_update(120);
  const fs::path apps = root.system_applications();
  const fs::path app = apps / "Codex.app";
  for (bool moved_in : {false, true}) {
    const std::string name = moved_in ? "after the new app moved in" : "before the new app moved in";
    make_bundle(app, {.version = "100", .extra_files = {{"Contents/Resources/mark", "old"}}});
    pid_t pid = ::fork();
    if (pid == 0) {
      fs_ops::set_fault_hook([&](std::string_view step, const fs::path& to) {
        if (step != "rename" || to != app) return 0;
        if (moved_in) {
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
    ASSERT_TRUE(killed(pid)) << name << ": the update was not killed";
    auto names = names_in(apps);
    ASSERT_EQ(names.size(), moved_in ? 2u : 1u) << name << ": " << ::testing::PrintToString(names);
    EXPECT_TRUE(fs::exists(apps / names[0] / "backup.app/Contents/Resources/mark")) << name;

    auto detected = harness.call("detect_codex_installation");
    ASSERT_TRUE(detected.ok) << name << ": " << detected;
    EXPECT_EQ(file_text(app / "Contents/Resources/mark"), "old") << name;
    names = names_in(apps);
    if (moved_in) {
      ASSERT_EQ(names.size(), 2u) << name << ": " << ::testing::PrintToString(names);
      EXPECT_EQ(file_text(apps / names[0] / "set-aside.app/Contents/Resources/mark"), "new") << name;
      fs::remove_all(apps / names[0]);
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"Codex.app"}) << name;
    }
  }
}

// The real update, stopped after its swap: a rollback that cannot remove the refused app (the
// user is told to reopen Oxtaven), a kill part-way through that removal, and a kill part-way
// through the removal of the old app after a verified update. Reopening leaves the app the update
// would have left: the old one after a refusal (the refused one aside), the new one after its
// verdict, with nothing of the update left.
TEST_F(LeftoverSweep, AnUpdateStoppedAfterItsSwapLeavesTheAppItWouldHaveLeft) {
  const fs::path apps = root.system_applications();
  const fs::path app = apps / "Codex.app";
  struct Case {
    std::string name;
    std::uint64_t bundle_build;  // what the new app reports; the mirror promised 120
    bool old_apps_removal;       // the removal stopped is the old app's after the verdict, else the rollback's
    bool killed;                 // killed part-way through it, else the removal fails
    std::string mark;            // of the app in place after the reopen
  };
  const Case cases[] = {
      {"the rollback cannot remove the refused app", 119, false, false, "old"},
      {"killed part-way through the rollback's removal", 119, false, true, "old"},
      {"killed part-way through the old app's removal", 120, true, true, "new"},
  };
  for (const auto& c : cases) {
    for (const auto& name : names_in(apps)) fs::remove_all(apps / name);
    for (const auto& name : names_in(cache())) fs::remove_all(cache() / name);
    publish_update(c.bundle_build);
    make_bundle(app, {.version = "100", .extra_files = {{"Contents/Resources/mark", "old"}}});
    auto stopped_here = [&](std::string_view step, const fs::path& path) {
      return step == "remove" && (c.old_apps_removal ? path.filename() == "backup.app" : path == app);
    };
    if (!c.killed) {
      fs_ops::set_fault_hook([&](std::string_view step, const fs::path& path) { return stopped_here(step, path) ? EIO : 0; });
      auto out = codex_update::update_codex_app_blocking(harness.app(), "u1", 100, 120, app.string());
      fs_ops::set_fault_hook({});
      ASSERT_FALSE(out) << c.name;
      EXPECT_TRUE(out.error().starts_with("新版本安装后校验失败，自动恢复也失败，请重新打开 Oxtaven 后重试: io error: "
                                          "remove failed new bundle: "))
          << out.error();
    } else {
      pid_t pid = ::fork();
      if (pid == 0) {
        fs_ops::set_fault_hook([&](std::string_view step, const fs::path& path) {
          if (!stopped_here(step, path)) return 0;
          // What a removal in readdir order may have reached: the Info.plist is still readable.
          fs::remove_all(path / "Contents/MacOS");
          fs::remove_all(path / "Contents/Resources/app.asar");
          ::raise(SIGKILL);
          return 0;
        });
        (void)codex_update::update_codex_app_blocking(harness.app(), "u1", 100, 120, app.string());
        ::_exit(0);
      }
      ASSERT_TRUE(killed(pid)) << c.name << ": the update was not killed";
    }

    auto detected = harness.call("detect_codex_installation");
    ASSERT_TRUE(detected.ok) << c.name << ": " << detected;
    EXPECT_TRUE(detected.text.starts_with(R"({"installed":true,"readyForOxtaven":true,)")) << c.name << ": " << detected;
    EXPECT_EQ(file_text(app / "Contents/Resources/mark"), c.mark) << c.name;
    auto names = names_in(apps);
    if (c.old_apps_removal) {
      EXPECT_EQ(names, std::vector<std::string>{"Codex.app"}) << c.name;
    } else {
      ASSERT_EQ(names.size(), 2u) << c.name << ": " << ::testing::PrintToString(names);
      EXPECT_TRUE(fs::exists(apps / names[0] / "set-aside.app/Contents/Info.plist")) << c.name;
    }
  }
}

}  // namespace
}  // namespace oxtaven::testing
