// The updater against a loopback HTTPS feed: the feed's answers, then download, verification and
// the swap of a real installed folder.
#include <sys/stat.h>

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/network.h"
#include "shell/updater/updater.h"
#include "shell/updater/updater_calls.h"
#include "support/https_text_server.h"
#include "support/temp_dir.h"
#include "updater_test_support.h"

namespace oxtaven::shell::updater {
namespace {

using testing::HttpsTextServer;
using testing::read_text;
using testing::write_text;

constexpr std::string_view kFeedPath = "/api/app-updates/linux/x86_64/0.1.24";

class UpdaterTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  HttpsTextServer server;
  testing::MinisignPair pair = testing::MinisignPair::make(dir / "keys");
  std::filesystem::path installed = dir / "apps" / "Oxtaven";

  void SetUp() override {
    codex_mac_engine::network::set_ca_bundle_for_tests(server.ca_file().string());
    make_program(installed, "0.1.24");
  }
  void TearDown() override { codex_mac_engine::network::set_ca_bundle_for_tests(""); }

  static void make_program(const std::filesystem::path& folder, std::string_view version) {
    std::filesystem::create_directories(folder);
    write_text(folder / "oxtaven", "#!/bin/sh\necho " + std::string(version) + "\n");
    ::chmod((folder / "oxtaven").c_str(), 0755);
    write_text(folder / "VERSION", version);
  }

  UpdaterSettings settings() {
    UpdaterSettings s;
    s.endpoints = {server.url("/api/app-updates/{{target}}/{{arch}}/{{current_version}}")};
    s.key = pair.key;
    s.current_version = "0.1.24";
    s.target = "linux";
    s.arch = "x86_64";
    s.program = {installed, "oxtaven"};
    s.download_root = dir.path();
    return s;
  }

  // Packs `folder_name` (built by `fill`) into an archive and returns its bytes.
  std::string pack(const std::string& folder_name, const std::function<void(const std::filesystem::path&)>& fill) {
    const auto root = dir / "pack";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    fill(root / folder_name);
    process::Command tar("/usr/bin/tar");
    tar.args({"-czf", (dir / "out.tar.gz").string(), "-C", root.string(), folder_name});
    testing::run_ok(tar);
    return read_text(dir / "out.tar.gz");
  }

  // Serves `archive` as Oxtaven.tar.gz, signed with `comment`, in a feed offering `version`.
  void offer(const std::string& version, const std::string& archive, const std::string& comment,
             const std::string& signed_bytes = {}) {
    const auto signed_file = dir / "Oxtaven.tar.gz";
    write_text(signed_file, signed_bytes.empty() ? archive : signed_bytes);
    const auto sig = pair.sign(signed_file, comment);
    server.route("/files/Oxtaven.tar.gz", {200, archive, {}});
    nlohmann::json feed = {{"version", version},
                           {"notes", "\n  修复问题\n"},
                           {"pub_date", "2026-12-01T00:00:00Z"},
                           {"url", server.url("/files/Oxtaven.tar.gz")},
                           {"signature", base64_encode(sig)}};
    server.route(std::string(kFeedPath), {200, feed.dump(), {{"Content-Type", "application/json"}}});
  }

  std::string good_archive() {
    return pack("Oxtaven", [](const std::filesystem::path& f) { make_program(f, "0.1.25"); });
  }
};

TEST_F(UpdaterTest, FeedOffersOnlyStrictlyNewerVersions) {
  Updater updater(settings());
  server.route(std::string(kFeedPath), {204, "", {}});
  auto none = updater.check(std::chrono::seconds(10));
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());

  for (auto [version, offered] : {std::pair{"0.1.25", true}, {"0.1.24", false}, {"0.1.23", false}}) {
    offer(version, "x", "file:Oxtaven.tar.gz version:" + std::string(version));
    auto answer = updater.check(std::chrono::seconds(10));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    ASSERT_EQ(answer->has_value(), offered) << version;
    if (offered) {
      EXPECT_EQ((*answer)->version, "0.1.25");
      EXPECT_EQ((*answer)->current_version, "0.1.24");
      EXPECT_EQ((*answer)->notes, "\n  修复问题\n");
    }
  }
}

TEST_F(UpdaterTest, FeedFailuresAreErrors) {
  server.route(std::string(kFeedPath), {500, "", {}});
  EXPECT_FALSE(Updater(settings()).check(std::chrono::seconds(10)).has_value());
  server.route(std::string(kFeedPath), {200, "{\"version\":", {}});
  EXPECT_FALSE(Updater(settings()).check(std::chrono::seconds(10)).has_value());

  // Plain HTTP is refused by the transport itself, and so is a certificate nobody trusts.
  auto plain = settings();
  plain.endpoints = {"http://127.0.0.1:" + std::to_string(server.port()) + "/api/{{current_version}}"};
  EXPECT_FALSE(Updater(plain).check(std::chrono::seconds(10)).has_value());
  codex_mac_engine::network::set_ca_bundle_for_tests((dir / "keys" / "key.pub").string());
  server.route(std::string(kFeedPath), {204, "", {}});
  EXPECT_FALSE(Updater(settings()).check(std::chrono::seconds(10)).has_value());
}

TEST_F(UpdaterTest, DownloadsVerifiesAndSwapsTheInstalledFolder) {
  const auto archive = good_archive();
  offer("0.1.25", archive, "file:Oxtaven.tar.gz version:0.1.25");
  Updater updater(settings());
  auto answer = updater.check(std::chrono::seconds(10));
  ASSERT_TRUE(answer.has_value() && answer->has_value());

  std::optional<std::uint64_t> length;
  std::uint64_t received = 0;
  std::vector<std::string> order;
  InstallEvents events{
      [&](std::optional<std::uint64_t> l) { length = l, order.push_back("started"); },
      [&](std::size_t n) {
        received += n;
        if (order.back() != "progress") order.push_back("progress");
      },
      [&] { order.push_back("finished"); }};
  auto done = updater.download_and_install((*answer)->rid, events);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(order, (std::vector<std::string>{"started", "progress", "finished"}));
  EXPECT_EQ(length, archive.size());
  EXPECT_EQ(received, archive.size());
  EXPECT_EQ(read_text(installed / "VERSION"), "0.1.25");
  // Nothing is left beside the installed folder or in the download root.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(installed.parent_path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"Oxtaven"});
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("oxtaven-update-")) << e.path();

  // The handle is used up.
  auto again = updater.download_and_install((*answer)->rid, {});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "请重新检查更新");
}

TEST_F(UpdaterTest, RefusedUpdatesLeaveTheInstalledFolderAlone) {
  const auto archive = good_archive();
  struct Case {
    const char* name;
    std::string served;
    std::string comment;
    std::string signed_bytes;
    std::string error;
  };
  const Case cases[] = {
      {"tampered archive", archive + "x", "file:Oxtaven.tar.gz version:0.1.25", archive, "签名校验失败"},
      {"older build replayed", archive, "file:Oxtaven.tar.gz version:0.1.23", "", "与更新文件或版本不符"},
      {"other file name", archive, "file:Other.tar.gz version:0.1.25", "", "与更新文件或版本不符"},
      {"no executable", pack("Oxtaven", [](const std::filesystem::path& f) {
         std::filesystem::create_directories(f);
         write_text(f / "VERSION", "0.1.25");
       }),
       "file:Oxtaven.tar.gz version:0.1.25", "", "缺少可执行文件"},
      {"two folders", pack("Oxtaven", [&](const std::filesystem::path& f) {
         make_program(f, "0.1.25");
         make_program(f.parent_path() / "Second", "0.1.25");
       }),
       "file:Oxtaven.tar.gz version:0.1.25", "", "只含一个程序目录"},
  };
  // "two folders" packs only the named folder; build that archive by hand.
  for (const auto& c : cases) {
    std::string served = c.served;
    if (std::string_view(c.name) == "two folders") {
      process::Command tar("/usr/bin/tar");
      tar.args({"-czf", (dir / "two.tar.gz").string(), "-C", (dir / "pack").string(), "Oxtaven", "Second"});
      testing::run_ok(tar);
      served = read_text(dir / "two.tar.gz");
    }
    offer("0.1.25", served, c.comment, c.signed_bytes);
    Updater updater(settings());
    auto answer = updater.check(std::chrono::seconds(10));
    ASSERT_TRUE(answer.has_value() && answer->has_value()) << c.name;
    auto refused = updater.download_and_install((*answer)->rid, {});
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_NE(refused.error().find(c.error), std::string::npos) << c.name << ": " << refused.error();
    EXPECT_EQ(read_text(installed / "VERSION"), "0.1.24") << c.name;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(installed.parent_path()))
      left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"Oxtaven"}) << c.name;
  }
}

TEST_F(UpdaterTest, PageCallsAnswerFromAnotherThreadAndCheckTheirArguments) {
  auto updater = std::make_shared<Updater>(settings());
  auto call = [&](const std::string& name, const nlohmann::json& args, std::vector<std::string>* events = nullptr) {
    auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = answer->get_future();
    const bool taken = answer_updater_call(
        updater, name, args, [events](std::string event, std::string payload) {
          if (events) events->push_back(event + " " + payload);
        },
        [answer](bool ok, std::string text) { answer->set_value({ok, std::move(text)}); });
    EXPECT_TRUE(taken) << name;
    return future.get();
  };
  EXPECT_FALSE(answer_updater_call(updater, "updater.install", {}, {}, {}));
  EXPECT_FALSE(call("updater.check", {{"timeout", 0}}).first);
  EXPECT_FALSE(call("updater.check", {{"timeout", "15000"}}).first);
  EXPECT_FALSE(call("updater.downloadAndInstall", {{"rid", -1}}).first);

  server.route(std::string(kFeedPath), {204, "", {}});
  EXPECT_EQ(call("updater.check", nlohmann::json::object()), std::make_pair(true, std::string("null")));

  offer("0.1.25", good_archive(), "file:Oxtaven.tar.gz version:0.1.25");
  auto [ok, text] = call("updater.check", {{"timeout", 10000}});
  ASSERT_TRUE(ok) << text;
  auto found = nlohmann::json::parse(text);
  EXPECT_EQ(found["version"], "0.1.25");
  EXPECT_EQ(found["currentVersion"], "0.1.24");
  std::vector<std::string> events;
  auto installed_answer = call("updater.downloadAndInstall", {{"rid", found["rid"]}}, &events);
  EXPECT_EQ(installed_answer, std::make_pair(true, std::string("null")));
  const std::string name = download_event_name(found["rid"].get<std::uint64_t>());
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(events.front().starts_with(name + " {\"data\":{\"contentLength\":")) << events.front();
  EXPECT_EQ(events.back(), name + " {\"event\":\"Finished\"}");
}

TEST(InstalledProgram, FindsTheBundleOrTheFolder) {
  auto bundle = installed_program("/Applications/Oxtaven.app/Contents/MacOS/oxtaven");
  EXPECT_EQ(bundle.folder, "/Applications/Oxtaven.app");
  EXPECT_EQ(bundle.executable, "Contents/MacOS/oxtaven");
  auto plain = installed_program("/opt/oxtaven/oxtaven");
  EXPECT_EQ(plain.folder, "/opt/oxtaven");
  EXPECT_EQ(plain.executable, "oxtaven");
}

}  // namespace
}  // namespace oxtaven::shell::updater
