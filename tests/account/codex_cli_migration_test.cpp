// The thread migration against the real Codex CLI: threads made by `codex exec` against a small
// Responses server of this test on 127.0.0.1, one of them held idle by a real `codex app-server`
// the way the desktop app holds it. While it is held the migration refuses and changes nothing;
// once the app-server has exited it goes through, and the real Codex lists and resumes every
// thread under the new provider.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/codex_app_server.h"
#include "account/thread_history/offset_store.h"
#include "account/thread_history/rollout_chain.h"
#include "account/thread_history/thread_history_db.h"
#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_migration.h"
#include "account/thread_history/thread_test_hooks.h"
#include "base/process.h"
#include "support/codex_cli.h"
#include "support/http_text_server.h"
#include "support/responses_stream.h"
#include "support/temp_dir.h"

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using oxtaven::testing::AppServer;
using oxtaven::testing::HttpTextServer;
using oxtaven::testing::kCodexTimeout;
using oxtaven::testing::responses_answer_stream;
using oxtaven::testing::TempDir;

// An own provider whose name is longer than the relay's: a relay write shrinks every header.
constexpr std::string_view kLongerOwn = "mock-own-account";

// Every case runs with Codex started through each shape of its npm launcher.
class CodexCliMigration : public ::testing::TestWithParam<testing::CodexLauncher> {
 protected:
  void SetUp() override {
    auto command = testing::codex_command(GetParam(), tmp_.path());
    if (!command) GTEST_FAIL() << command.error();
    codex_ = command->program;
    fs::create_directories(home_);
    fs::create_directories(work_);
    server_.route("/v1/responses", {200, responses_answer_stream("done"), {}, false, "text/event-stream"});
  }

  // Both providers lead to the test's server; `current` is the one Codex uses.
  void write_config(std::string_view current) {
    std::ofstream config(home_ / "config.toml", std::ios::trunc);
    config << "model = \"test-model\"\nmodel_provider = \"" << current << "\"\n";
    for (std::string_view name : {std::string_view("mock"), std::string_view("relay"), kLongerOwn}) {
      config << "[model_providers." << name << "]\nname = \"" << name << "\"\nbase_url = \""
             << server_.url("/v1") << "\"\nwire_api = \"responses\"\nrequest_max_retries = 0\n"
             << "stream_max_retries = 0\n";
    }
  }

  process::Command codex(std::initializer_list<std::string_view> args) const {
    process::Command command(codex_);
    command.args(args).current_dir(work_).env("CODEX_HOME", home_.string()).env("RUST_LOG", "error");
    return command;
  }

  // Runs `codex exec` to its end; returns the session id it printed.
  std::string exec(std::initializer_list<std::string_view> args) {
    process::RunOptions options;
    options.timeout = kCodexTimeout;
    auto output = process::run(codex(args), options);
    EXPECT_TRUE(output.has_value());
    if (!output) return {};
    EXPECT_TRUE(output->status.success()) << output->status.display() << "\n" << output->out << output->err;
    std::string all = output->out + output->err;
    auto at = all.find("session id: ");
    if (at == std::string::npos) return {};
    return all.substr(at + 12, 36);
  }

  // A conversation of the turns `prompts` made by `codex exec` under the current provider.
  std::string conversation(std::initializer_list<std::string_view> prompts);
  // A conversation of two turns under the mock provider, and the turns Codex holds for it.
  std::string conversation_of_two_turns(json& turns);
  // Reverts the conversation in a real app-server to the turns before its `before`-th one.
  void revert(const std::string& id, std::size_t before);
  // A conversation of two turns under the mock provider, reverted to before its first: Codex
  // begins a revision with no history base. Empty when it could not be made.
  std::string reverted_before_its_first_turn() {
    write_config("mock");
    const std::string id = conversation({"first", "second"});
    if (!id.empty()) revert(id, 0);
    return id;
  }
  // The turns Codex shows when it resumes the conversation.
  std::vector<std::string> shown(const std::string& id);
  // Under `provider`, Codex forks the conversation at every turn it holds, inherited ones included.
  void forks_at_every_turn(const std::string& id, std::string_view provider);
  // Under `provider`, Codex lists the conversation, resumes it with every turn of `turns`, and adds
  // one for `prompt`, which joins `turns`.
  void keeps_every_turn(const std::string& id, std::vector<std::string>& turns, std::string_view provider,
                        std::string_view prompt);

  TempDir tmp_;
  fs::path codex_;
  fs::path home_ = tmp_ / "home";
  fs::path work_ = tmp_ / "work";
  HttpTextServer server_;
};

std::set<std::string> listed(AppServer& server, std::string_view provider) {
  json reply = server.request(
      "thread/list", {{"sourceKinds", json::array({"exec"})}, {"modelProviders", json::array({provider})}});
  std::set<std::string> ids;
  for (const auto& thread : reply.at("result").at("data")) {
    EXPECT_EQ(thread.at("modelProvider"), provider) << thread.dump();
    ids.insert(thread.at("id").get<std::string>());
  }
  return ids;
}

TEST_P(CodexCliMigration, HeldThreadRefusesThenEveryThreadMovesAndResumes) {
  write_config("mock");
  std::set<std::string> threads;
  for (std::string_view prompt : {"first", "second", "third"}) {
    threads.insert(exec({"exec", "--skip-git-repo-check", prompt}));
  }
  ASSERT_EQ(threads.size(), 3u);
  ASSERT_FALSE(threads.contains(""));
  const std::string held = *threads.begin();

  {
    AppServer app(codex({"app-server"}));
    EXPECT_EQ(listed(app, "mock"), threads);
    json resumed = app.request("thread/resume", {{"threadId", held}});
    ASSERT_TRUE(resumed.contains("result")) << resumed.dump();

    auto refused = migrate(home_, "mock", "relay", "s");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "会话仍在被其他程序使用，请退出后重试切换");
    // Nothing moved: Codex still sees every thread under its old provider.
    EXPECT_EQ(listed(app, "mock"), threads);
    EXPECT_TRUE(listed(app, "relay").empty());
    EXPECT_TRUE(app.quit().success());
  }

  auto migrated = migrate(home_, "mock", "relay", "s");
  ASSERT_TRUE(migrated.has_value()) << migrated.error();
  auto finished = finish(home_, true);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  write_config("relay");

  {
    AppServer app(codex({"app-server"}));
    EXPECT_EQ(listed(app, "relay"), threads);
    EXPECT_TRUE(listed(app, "mock").empty());
    EXPECT_TRUE(app.quit().success());
  }
  for (const auto& id : threads) {
    EXPECT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, "again"}), id);
  }
  {
    AppServer app(codex({"app-server"}));
    EXPECT_EQ(listed(app, "relay"), threads);
    EXPECT_TRUE(app.quit().success());
  }
}

// The turns Codex gives back when it resumes a thread, or -1 when its answer has no turn list.
long resumed_turns(AppServer& server, const std::string& id) {
  json reply = server.request("thread/resume", {{"threadId", id}});
  EXPECT_TRUE(reply.contains("result")) << reply.dump();
  if (!reply.contains("result")) return -1;
  const json& result = reply["result"];
  if (!result.contains("thread") || !result["thread"].contains("turns")) return -1;
  return static_cast<long>(result["thread"]["turns"].size());
}

OffsetSnapshot rows_of(const fs::path& home, const std::string& id) {
  auto index = prepare_index(home, {}, false);
  EXPECT_TRUE(index && *index) << (index ? "no index" : index.error());
  if (!index || !*index) return {};
  auto rows = snapshot_offsets((*index)->db, id);
  EXPECT_TRUE(rows.has_value()) << rows.error();
  return rows ? *rows : OffsetSnapshot{};
}

// A switch whose offset store is lost before its roll back is refused once; the next roll back
// puts one thread's rows back on its file's lines and hands the rows of another, which fit no
// line, back to Codex. The real Codex lists and resumes both, with every turn.
TEST_P(CodexCliMigration, RowsRebuiltOrHandedBackAfterALostStoreResume) {
  write_config("mock");
  const std::string rebuilt = exec({"exec", "--skip-git-repo-check", "first"});
  const std::string handed_back = exec({"exec", "--skip-git-repo-check", "second"});
  ASSERT_FALSE(rebuilt.empty());
  ASSERT_FALSE(handed_back.empty());
  ASSERT_EQ(exec({"exec", "resume", "--skip-git-repo-check", rebuilt, "more"}), rebuilt);
  const std::set<std::string> threads{rebuilt, handed_back};
  std::map<std::string, long> turns;
  {
    AppServer app(codex({"app-server"}));
    for (const auto& id : threads) turns[id] = resumed_turns(app, id);
    EXPECT_EQ(turns[rebuilt], 2) << "Codex gave back no turns to compare with";
    EXPECT_TRUE(app.quit().success());
  }
  const OffsetSnapshot rows = rows_of(home_, rebuilt);
  ASSERT_FALSE(rows.turns.empty()) << "Codex recorded no turn rows";

  ASSERT_TRUE(migrate(home_, "mock", "relay", "s").has_value());
  auto journal = read_journal(home_ / kJournalName);
  ASSERT_TRUE(journal && journal->temporary_backups);
  fs::remove(*journal->temporary_backups / kOffsetStoreName);
  {
    // Rows that start inside a line, as a store-less restore can leave them.
    auto index = prepare_index(home_);
    ASSERT_TRUE(index && *index);
    ASSERT_TRUE(shift_offsets((*index)->db, handed_back, 3, 0).has_value());
    ASSERT_TRUE(commit((*index)->db).has_value());
  }

  auto refused = finish(home_, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "会话分页索引记录已损坏或过旧，已保留恢复记录；再试一次将按会话文件重建分页索引，会话内容不变");
  auto finished = finish(home_, false);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_FALSE(fs::exists(home_ / kJournalName));
  EXPECT_EQ(rows_of(home_, rebuilt), rows);
  EXPECT_TRUE(rows_of(home_, handed_back).turns.empty());

  {
    AppServer app(codex({"app-server"}));
    EXPECT_EQ(listed(app, "mock"), threads);
    for (const auto& id : threads) EXPECT_EQ(resumed_turns(app, id), turns[id]) << id;
    EXPECT_TRUE(app.quit().success());
  }
  for (const auto& id : threads) EXPECT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, "again"}), id);
  {
    AppServer app(codex({"app-server"}));
    EXPECT_EQ(listed(app, "mock"), threads);
    for (const auto& id : threads) EXPECT_EQ(resumed_turns(app, id), turns[id] < 0 ? -1 : turns[id] + 1) << id;
    EXPECT_TRUE(app.quit().success());
  }
}

std::string outcome(const Status& s) { return s ? "ok" : s.error(); }

// The turns Codex shows when it resumes the thread: each turn's id and first user text.
std::vector<std::string> shown_turns(AppServer& server, const std::string& id) {
  json reply = server.request("thread/resume", {{"threadId", id}});
  std::vector<std::string> out;
  EXPECT_TRUE(reply.contains("result")) << reply.dump();
  if (!reply.contains("result")) return out;
  for (const auto& turn : reply["result"]["thread"]["turns"]) {
    std::string text;
    for (const auto& item : turn["items"])
      if (item.value("type", "") == "userMessage" && text.empty()) text = item["content"][0].value("text", "");
    out.push_back(turn.at("id").get<std::string>() + " " + text);
  }
  return out;
}

// The turns Codex holds for the conversation when it resumes it (none when it refuses).
json held_turns(AppServer& app, const std::string& id) {
  json resumed = app.request("thread/resume", {{"threadId", id}});
  EXPECT_TRUE(resumed.contains("result")) << resumed.dump();
  return resumed.contains("result") ? resumed["result"]["thread"]["turns"] : json::array();
}

std::string CodexCliMigration::conversation_of_two_turns(json& turns) {
  write_config("mock");
  const std::string id = conversation({"one", "two"});
  EXPECT_FALSE(id.empty());
  AppServer app(codex({"app-server"}));
  turns = held_turns(app, id);
  EXPECT_TRUE(app.quit().success());
  return id;
}

std::string CodexCliMigration::conversation(std::initializer_list<std::string_view> prompts) {
  std::string id;
  for (std::string_view prompt : prompts) {
    std::string made = id.empty() ? exec({"exec", "--skip-git-repo-check", prompt})
                                  : exec({"exec", "resume", "--skip-git-repo-check", id, prompt});
    EXPECT_FALSE(made.empty());
    if (!id.empty()) {
      EXPECT_EQ(made, id);
    }
    id = made;
  }
  return id;
}

void CodexCliMigration::revert(const std::string& id, std::size_t before) {
  AppServer app(codex({"app-server"}));
  json resumed = app.request("thread/resume", {{"threadId", id}});
  ASSERT_TRUE(resumed.contains("result")) << resumed.dump();
  const json& turns = resumed["result"]["thread"]["turns"];
  ASSERT_GT(turns.size(), before);
  json reverted = app.request("thread/revert", {{"threadId", id}, {"beforeTurnId", turns[before]["id"]}});
  ASSERT_TRUE(reverted.contains("result")) << reverted.dump();
  EXPECT_TRUE(app.quit().success());
}

std::vector<std::string> CodexCliMigration::shown(const std::string& id) {
  AppServer app(codex({"app-server"}));
  auto turns = shown_turns(app, id);
  EXPECT_TRUE(app.quit().success());
  return turns;
}

void CodexCliMigration::forks_at_every_turn(const std::string& id, std::string_view provider) {
  SCOPED_TRACE(id + " under " + std::string(provider));
  write_config(provider);
  AppServer app(codex({"app-server"}));
  const json turns = held_turns(app, id);
  EXPECT_FALSE(turns.empty());
  for (const auto& turn : turns) {
    json forked = app.request("thread/fork", {{"threadId", id}, {"lastTurnId", turn["id"]}});
    EXPECT_TRUE(forked.contains("result")) << forked.dump();
  }
  EXPECT_TRUE(app.quit().success());
}

void CodexCliMigration::keeps_every_turn(const std::string& id, std::vector<std::string>& turns,
                                         std::string_view provider, std::string_view prompt) {
  SCOPED_TRACE(std::string(provider) + ", " + std::string(prompt));
  write_config(provider);
  {
    AppServer app(codex({"app-server"}));
    EXPECT_EQ(listed(app, provider), std::set<std::string>{id});
    EXPECT_EQ(shown_turns(app, id), turns);
    EXPECT_TRUE(app.quit().success());
  }
  EXPECT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, prompt}), id);
  auto now = shown(id);
  EXPECT_EQ(now.size(), turns.size() + 1);
  if (now.size() == turns.size() + 1) {
    EXPECT_TRUE(std::equal(turns.begin(), turns.end(), now.begin()));
    EXPECT_TRUE(now.back().ends_with(std::string(" ") + std::string(prompt))) << now.back();
  }
  turns = now;
}

// The id a rollout file's header names as the history it continues; empty when it names none.
std::string history_base(const fs::path& rollout) {
  std::ifstream in(rollout, std::ios::binary);
  std::string line;
  std::getline(in, line);
  json header = json::parse(line, nullptr, false);
  if (!header.is_object() || !header["payload"].contains("history_base")) return {};
  return header["payload"]["history_base"].value("thread_id", "");
}

// The rollout file the thread's row names.
fs::path current_file(const fs::path& home, const std::string& id) {
  auto index = prepare_index(home, {}, false);
  if (!index || !*index) return {};
  auto state = thread_state((*index)->db, id);
  return state && *state ? fs::path((*state)->rollout_path) : fs::path();
}

// How far Codex has read the conversation's file (never reverted), as its index says.
std::uintmax_t progress(const fs::path& home, const std::string& id) {
  auto index = prepare_index(home, {}, false);
  if (!index || !*index) return 0;
  auto rows = snapshot_offsets((*index)->db, id);
  return rows && rows->projections.size() == 1 && rows->projections[0].next
             ? static_cast<std::uintmax_t>(*rows->projections[0].next)
             : 0;
}

// A conversation reverted under the relay and continued, through the switches users make with
// one: the way back (every header shrinks, so each file is patched in place), a round trip, a
// relay write from an own provider whose name is longer than the relay's, and a second revert,
// to a turn of the first file, while a switch is pending, which the recovery then rolls back.
// After each, Codex lists the conversation, resumes it with every turn and adds one.
TEST_P(CodexCliMigration, RevertedConversationGoesThroughEverySwitchDirection) {
  const auto switched = [&](std::string_view from, std::string_view to) {
    const std::string migrated = outcome(migrate(home_, from, to, "s"));
    return migrated == "ok" ? outcome(finish(home_, true)) : migrated;
  };
  write_config("mock");
  const std::string id = conversation({"first", "second", "third", "fourth"});
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(switched("mock", "relay"), "ok");
  write_config("relay");
  revert(id, 3);
  ASSERT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, "fifth"}), id);
  std::vector<std::string> turns = shown(id);
  ASSERT_EQ(turns.size(), 4u);
  const fs::path revision = current_file(home_, id);
  ASSERT_EQ(history_base(revision), id) << revision;

  ASSERT_EQ(switched("relay", "mock"), "ok");  // the way back
  keeps_every_turn(id, turns, "mock", "sixth");
  ASSERT_EQ(switched("mock", "relay"), "ok");  // a round trip
  keeps_every_turn(id, turns, "relay", "seventh");
  ASSERT_EQ(switched("relay", "mock"), "ok");
  keeps_every_turn(id, turns, "mock", "eighth");
  ASSERT_EQ(switched("mock", kLongerOwn), "ok");
  keeps_every_turn(id, turns, kLongerOwn, "ninth");
  ASSERT_EQ(switched(kLongerOwn, "relay"), "ok");  // from a longer provider
  keeps_every_turn(id, turns, "relay", "tenth");
  ASSERT_EQ(switched("relay", kLongerOwn), "ok");
  keeps_every_turn(id, turns, kLongerOwn, "eleventh");

  // Pending (once with every header patched, once with every header grown): Codex reverts under
  // the new provider to a turn of the first file, keeping `kept` turns; the file the switch found
  // drops out of the history. The recovery rolls the switch back.
  const auto reverted_while_pending = [&](std::string_view from, std::string_view to, std::size_t kept,
                                          std::string_view prompt) {
    ASSERT_EQ(outcome(migrate(home_, from, to, "s")), "ok");
    const fs::path found = current_file(home_, id);
    write_config(to);
    revert(id, kept);
    ASSERT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, prompt}), id);
    const fs::path newest = current_file(home_, id);
    ASSERT_NE(newest, found);
    ASSERT_EQ(history_base(newest), id) << newest;
    turns = shown(id);
    ASSERT_EQ(turns.size(), kept + 1);
    ASSERT_EQ(outcome(finish(home_, false)), "ok");
    EXPECT_FALSE(fs::exists(home_ / kJournalName));
  };
  reverted_while_pending(kLongerOwn, "relay", 2, "twelfth");
  keeps_every_turn(id, turns, kLongerOwn, "thirteenth");
  ASSERT_EQ(switched(kLongerOwn, "mock"), "ok");
  keeps_every_turn(id, turns, "mock", "fourteenth");
  reverted_while_pending("mock", kLongerOwn, 1, "fifteenth");
  keeps_every_turn(id, turns, "mock", "sixteenth");
  ASSERT_EQ(switched("mock", "relay"), "ok");
  keeps_every_turn(id, turns, "relay", "seventeenth");
}

// A conversation Codex reverted (`thread/revert`) and continued: its turns lie in two rollout
// files, the rows of each under its own id. A switch stopped half-way and recovered, one through
// the way out of a lost store, and one that goes through each leave Codex listing the thread,
// resuming it with every turn it showed before, and adding one.
TEST_P(CodexCliMigration, RevertedConversationKeepsEveryTurnThroughEverySwitch) {
  write_config("mock");
  const std::string id = exec({"exec", "--skip-git-repo-check", "first"});
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, "second"}), id);
  ASSERT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, "third"}), id);
  {
    AppServer app(codex({"app-server"}));
    json resumed = app.request("thread/resume", {{"threadId", id}});
    ASSERT_TRUE(resumed.contains("result")) << resumed.dump();
    const json& turns = resumed["result"]["thread"]["turns"];
    ASSERT_EQ(turns.size(), 3u);
    json reverted = app.request("thread/revert", {{"threadId", id}, {"beforeTurnId", turns[1]["id"]}});
    ASSERT_TRUE(reverted.contains("result")) << reverted.dump();
    EXPECT_TRUE(app.quit().success());
  }
  ASSERT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, "fourth"}), id);
  std::vector<std::string> shown;
  {
    AppServer app(codex({"app-server"}));
    shown = shown_turns(app, id);
    EXPECT_TRUE(app.quit().success());
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].ends_with(" first") && shown[1].ends_with(" fourth")) << shown[0] << " / " << shown[1];

  const auto codex_keeps_every_turn = [&](std::string_view provider, std::string_view prompt) {
    keeps_every_turn(id, shown, provider, prompt);
  };

#ifdef OXTAVEN_TEST_HOOKS
  // Stopped after its first file is rewritten, before any row commits; the recovery rolls back.
  const int status = testing::run_in_child([&] {
    int rewrites = 0;
    test_hooks::set_step_hook([&](std::string_view step) {
      if (step == "rewrite" && ++rewrites == 1) ::_exit(9);
    });
    (void)migrate(home_, "mock", "relay", "s");
    ::_exit(0);
  });
  ASSERT_EQ(status, 9);
  ASSERT_TRUE(fs::exists(home_ / kJournalName));
  ASSERT_EQ(outcome(finish(home_, false)), "ok");
  codex_keeps_every_turn("mock", "fifth");
#endif

  // Through the way out of a lost store.
  ASSERT_TRUE(migrate(home_, "mock", "relay", "s").has_value());
  auto journal = read_journal(home_ / kJournalName);
  ASSERT_TRUE(journal && journal->temporary_backups);
  fs::remove(*journal->temporary_backups / kOffsetStoreName);
  EXPECT_FALSE(finish(home_, false).has_value());
  ASSERT_EQ(outcome(finish(home_, false)), "ok");
  codex_keeps_every_turn("mock", "sixth");

  // A switch that goes through.
  ASSERT_TRUE(migrate(home_, "mock", "relay", "s").has_value());
  ASSERT_EQ(outcome(finish(home_, true)), "ok");
  codex_keeps_every_turn("relay", "seventh");
}

// Every rollout file named for the conversation (its first and each revision), with its size.
std::map<fs::path, std::uintmax_t> files_of(const fs::path& home, const std::string& id) {
  std::map<fs::path, std::uintmax_t> out;
  for (const char* folder : {"sessions", "archived_sessions"}) {
    if (!fs::exists(home / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(home / folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.ends_with(".jsonl") &&
          (name.find("-" + id + ".jsonl") != std::string::npos || name.find("-" + id + "_") != std::string::npos))
        out[entry.path()] = entry.file_size();
    }
  }
  return out;
}

// The provider a rollout file's header names.
std::string header_provider(const fs::path& rollout) {
  std::ifstream in(rollout, std::ios::binary);
  std::string line;
  std::getline(in, line);
  json header = json::parse(line, nullptr, false);
  return header.is_object() ? header["payload"].value("model_provider", "") : "";
}

// The thread's row's provider.
std::string row_provider(const fs::path& home, const std::string& id) {
  auto index = prepare_index(home, {}, false);
  if (!index || !*index) return {};
  auto state = thread_state((*index)->db, id);
  return state && *state ? (*state)->provider : std::string();
}

// A conversation reverted to before its first turn: Codex begins a revision that names no
// history base, so its first file lies outside the chain, and when it lists conversations it
// takes the provider from that older file and writes it into the row. Every file named for the
// conversation moves with it, so the relay keeps listing it, the way back and the next relay
// write go through; a relay write stopped after its migration and recovered leaves no progress
// row past the end of its file.
// Each file of the conversation and its row name `provider`, and no turn or progress row lies
// past the end of its file.
void agree(const fs::path& home, const std::string& id, std::string_view provider) {
  for (const auto& [path, size] : files_of(home, id)) {
    EXPECT_EQ(header_provider(path), provider) << path;
    const OffsetSnapshot rows = rows_of(home, rows_key(id, path));
    for (const auto& projection : rows.projections)
      EXPECT_LE(projection.next.value_or(0), static_cast<std::int64_t>(size)) << path;
    for (const auto& turn : rows.turns) EXPECT_LE(turn.end.value_or(0), static_cast<std::int64_t>(size)) << path;
  }
  EXPECT_EQ(row_provider(home, id), provider);
}

TEST_P(CodexCliMigration, ConversationRevertedBeforeItsFirstTurnFollowsEverySwitch) {
  const auto switched = [&](std::string_view from, std::string_view to) {
    const std::string migrated = outcome(migrate(home_, from, to, "s"));
    return migrated == "ok" ? outcome(finish(home_, true)) : migrated;
  };
  const auto agree = [&](const std::string& id, std::string_view provider) {
    thread_provider::agree(home_, id, provider);
  };
  const auto lists = [&](const std::string& id, std::string_view provider) {
    write_config(provider);
    AppServer app(codex({"app-server"}));
    EXPECT_TRUE(listed(app, provider).contains(id)) << provider;
    EXPECT_TRUE(app.quit().success());
  };
  const std::string id = reverted_before_its_first_turn();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(files_of(home_, id).size(), 2u);
  ASSERT_EQ(history_base(current_file(home_, id)), "");

  ASSERT_EQ(switched("mock", "relay"), "ok");  // the relay write
  agree(id, "relay");
  lists(id, "relay");
  agree(id, "relay");
  ASSERT_EQ(switched("relay", "mock"), "ok");  // the way back
  lists(id, "mock");
  agree(id, "mock");
  ASSERT_EQ(switched("mock", "relay"), "ok");  // and the relay write again
  lists(id, "relay");
  agree(id, "relay");
  ASSERT_EQ(switched("relay", "mock"), "ok");
  agree(id, "mock");

  // A relay write stopped after its migration (its journal pending) while Codex lists, then
  // recovered.
  ASSERT_EQ(outcome(migrate(home_, "mock", "relay", "s")), "ok");
  lists(id, "relay");
  ASSERT_EQ(outcome(finish(home_, false)), "ok");
  EXPECT_FALSE(fs::exists(home_ / kJournalName));
  agree(id, "mock");
  lists(id, "mock");
  agree(id, "mock");
  ASSERT_EQ(switched("mock", "relay"), "ok");
  lists(id, "relay");
  ASSERT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, "third"}), id);
  agree(id, "relay");
  EXPECT_FALSE(shown(id).empty());
}

// A home an older switch left with the first file of such a conversation behind (its revision
// alone moved to the relay), whose row Codex then set from that file when it listed. The way
// back, the relay write, and a relay write stopped after its migration and recovered each go
// through; after each, Codex lists the conversation under the provider its files and row name.
TEST_P(CodexCliMigration, ARowCodexSetFromAnOlderFileGoesThroughEverySwitch) {
  const auto switched = [&](std::string_view from, std::string_view to) {
    const std::string migrated = outcome(migrate(home_, from, to, "s"));
    return migrated == "ok" ? outcome(finish(home_, true)) : migrated;
  };
  const auto lists = [&](const std::string& id, std::string_view provider) {
    write_config(provider);
    AppServer app(codex({"app-server"}));
    EXPECT_TRUE(listed(app, provider).contains(id)) << provider;
    EXPECT_TRUE(app.quit().success());
  };
  const auto left_behind = [&](const std::string& id, std::string_view from, std::string_view to) {
    const fs::path first = files_of(home_, id).begin()->first;
    ASSERT_EQ(rows_key(id, first), id);
    const fs::path aside = home_ / "aside.jsonl";
    fs::rename(first, aside);
    ASSERT_EQ(switched(from, to), "ok");
    fs::rename(aside, first);
    write_config(to);
    AppServer app(codex({"app-server"}));
    (void)app.request("thread/list", {{"sourceKinds", json::array({"exec"})}});
    EXPECT_TRUE(app.quit().success());
  };
  const std::string id = reverted_before_its_first_turn();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(files_of(home_, id).size(), 2u);

  left_behind(id, "mock", "relay");
  ASSERT_EQ(switched("relay", "mock"), "ok");  // the way back
  ASSERT_EQ(switched("mock", "relay"), "ok");  // the relay write
  lists(id, "relay");
  agree(home_, id, "relay");
  ASSERT_EQ(switched("relay", "mock"), "ok");
  lists(id, "mock");
  agree(home_, id, "mock");

  // Left behind again, then a relay write stopped after its migration while Codex lists, and
  // recovered.
  left_behind(id, "mock", "relay");
  ASSERT_EQ(outcome(migrate(home_, row_provider(home_, id), "relay", "s")), "ok");
  lists(id, "relay");
  ASSERT_EQ(outcome(finish(home_, false)), "ok");
  EXPECT_FALSE(fs::exists(home_ / kJournalName));
  const std::string back = row_provider(home_, id);
  agree(home_, id, back);
  lists(id, back);
  const std::string now = back == "mock" ? "relay" : "mock";
  ASSERT_EQ(switched(back, now), "ok");
  write_config(now);
  ASSERT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, "third"}), id);
  lists(id, now);
  agree(home_, id, now);
  EXPECT_FALSE(shown(id).empty());
}

// A revision's header names the byte where its inherited history ends in the file before it. A
// switch to a longer provider's name grows that file's header and moves the byte; Codex then refuses to fork the
// conversation at a turn of the inherited part ("fork boundary exceeds inherited source history")
// unless the base offset moved with it.
TEST_P(CodexCliMigration, ForkAtAnInheritedTurnAfterTheHeaderGrew) {
  write_config("mock");
  const std::string id = conversation({"first", "second", "third"});
  ASSERT_FALSE(id.empty());
  revert(id, 1);
  ASSERT_EQ(exec({"exec", "resume", "--skip-git-repo-check", id, "fourth"}), id);
  ASSERT_EQ(outcome(migrate(home_, "mock", kLongerOwn, "s")), "ok");
  ASSERT_EQ(outcome(finish(home_, true)), "ok");
  write_config(kLongerOwn);
  AppServer app(codex({"app-server"}));
  const json turns = held_turns(app, id);
  ASSERT_EQ(turns.size(), 2u);
  for (const auto& turn : turns) {
    json forked = app.request("thread/fork", {{"threadId", id}, {"lastTurnId", turn["id"]}});
    EXPECT_TRUE(forked.contains("result")) << forked.dump();
  }
  EXPECT_TRUE(app.quit().success());
}

// A fork Codex makes in a running app-server, written to its file with one turn; empty when
// Codex refused it.
std::string fork_with_a_turn(AppServer& app, const std::string& id, const json* last_turn) {
  json params = {{"threadId", id}};
  if (last_turn) params["lastTurnId"] = (*last_turn)["id"];
  json forked = app.request("thread/fork", params);
  EXPECT_TRUE(forked.contains("result")) << forked.dump();
  if (!forked.contains("result")) return {};
  const std::string fork = forked["result"]["thread"]["id"].get<std::string>();
  json started = app.request(
      "turn/start", {{"threadId", fork}, {"input", json::array({{{"type", "text"}, {"text", "in the fork"}}})}});
  EXPECT_TRUE(started.contains("result")) << started.dump();
  if (started.contains("result")) app.wait_for("turn/completed");
  return fork;
}

// Codex forks the conversation whole and at `turn`, each fork with a turn; the forks it made.
std::vector<std::string> forks_whole_and_at(AppServer& app, const std::string& id, const json& turn) {
  std::vector<std::string> forks;
  for (const json* at : {static_cast<const json*>(nullptr), &turn})
    if (auto fork = fork_with_a_turn(app, id, at); !fork.empty()) forks.push_back(fork);
  return forks;
}

// Forks (whole and at a turn, under the provider config.toml names and under a third one) of a
// conversation that a switch or its roll back changes in length still fork at every turn they
// hold afterwards: every base offset follows its file.
TEST_P(CodexCliMigration, ForksOfAConversationStartedWhileAWayBackWasPendingForkAtEveryTurn) {
  write_config("relay");
  ASSERT_FALSE(conversation({"old"}).empty());
  // A way back whose migration committed and then stopped: config.toml names the own provider.
  ASSERT_EQ(outcome(migrate(home_, "relay", "mock", "s")), "ok");
  write_config("mock");
  const std::string started = conversation({"one", "two"});
  ASSERT_FALSE(started.empty());
  std::vector<std::pair<std::string, std::string>> forks;  // id, provider after the recovery
  for (std::string_view provider : {std::string_view("mock"), kLongerOwn}) {
    write_config(provider);
    AppServer app(codex({"app-server"}));
    const json turns = held_turns(app, started);
    ASSERT_EQ(turns.size(), 2u);
    const std::string after = provider == "mock" ? "relay" : std::string(provider);
    for (const json* at : {static_cast<const json*>(nullptr), &turns[0]})
      if (auto fork = fork_with_a_turn(app, started, at); !fork.empty()) forks.push_back({fork, after});
    EXPECT_TRUE(app.quit().success());
  }
  ASSERT_EQ(forks.size(), 4u);
  // And the started conversation is reverted (an edited message) and continued.
  write_config("mock");
  revert(started, 1);
  ASSERT_EQ(exec({"exec", "resume", "--skip-git-repo-check", started, "edited"}), started);
  forks.push_back({started, "relay"});
  // The recovery takes the started conversation and its forks made under `mock` back to the relay.
  ASSERT_EQ(outcome(finish(home_, false)), "ok");
  for (const auto& [fork, provider] : forks) forks_at_every_turn(fork, provider);
}

TEST_P(CodexCliMigration, ForksUnderAThirdProviderForkAtEveryTurnAfterTheirBaseGrew) {
  write_config("mock");
  const std::string id = conversation({"one", "two"});
  ASSERT_FALSE(id.empty());
  std::vector<std::string> forks;
  {
    write_config(kLongerOwn);
    AppServer app(codex({"app-server"}));
    const json turns = held_turns(app, id);
    ASSERT_EQ(turns.size(), 2u);
    forks = forks_whole_and_at(app, id, turns[0]);
    EXPECT_TRUE(app.quit().success());
  }
  ASSERT_EQ(forks.size(), 2u);
  // A relay write grows the source's header; the forks stay under their own provider.
  ASSERT_EQ(outcome(migrate(home_, "mock", "relay", "s")), "ok");
  ASSERT_EQ(outcome(finish(home_, true)), "ok");
  for (const auto& fork : forks) forks_at_every_turn(fork, kLongerOwn);
}

#ifdef OXTAVEN_TEST_HOOKS
// Codex forks a conversation while a switch runs, between the rewrite of its file and the commit
// of its rows: Codex takes no writer lock of the conversation it forks, and counts the fork from
// the rows, which still count the file's old form. Once the switch commits, the fork (whole, or
// at a turn) forks at every turn it holds.
TEST_P(CodexCliMigration, AForkMadeWhileTheSwitchRunsForksAtEveryTurn) {
  json turns;
  const std::string id = conversation_of_two_turns(turns);
  ASSERT_EQ(turns.size(), 2u);
  // The relay write names the relay in config.toml before its migration runs.
  write_config("relay");
  int paused[2], resume[2];
  ASSERT_EQ(::pipe2(paused, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(resume, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the test's ends: the migration goes on, or fails, once the test is gone.
    ::close(paused[0]);
    ::close(resume[1]);
    test_hooks::set_step_hook([&](std::string_view step) {
      if (step != "rewrite") return;
      char byte = 1;
      if (::write(paused[1], &byte, 1) != 1 || ::read(resume[0], &byte, 1) != 1) ::_exit(3);
    });
    ::_exit(migrate(home_, "mock", "relay", "s") ? 0 : 1);
  }
  ::close(paused[1]);
  ::close(resume[0]);
  char byte = 0;
  ASSERT_EQ(::read(paused[0], &byte, 1), 1);
  std::vector<std::string> forks;
  {
    // The switch holds the conversation's writer lock: Codex forks it without loading it.
    AppServer app(codex({"app-server"}));
    forks = forks_whole_and_at(app, id, turns[0]);
    EXPECT_TRUE(app.quit().success());
  }
  ASSERT_EQ(::write(resume[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(paused[0]);
  ::close(resume[1]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(outcome(finish(home_, true)), "ok");
  // Codex read the conversation to its end, in its new form, to fork it.
  EXPECT_EQ(progress(home_, id), fs::file_size(current_file(home_, id)));
  ASSERT_EQ(forks.size(), 2u);
  for (const auto& fork : forks) forks_at_every_turn(fork, "relay");
  forks_at_every_turn(id, "relay");
}

// The same switch stopped there and rolled back. To fork the conversation Codex reads it to its
// end, in the form the stop left, and notes how far it read; the roll back restores the file's
// old, shorter form. The conversation and each fork still fork at every turn they hold.
TEST_P(CodexCliMigration, AConversationForkedWhileASwitchStoppedInItsRewriteForksAtEveryTurnAfterTheRollBack) {
  json turns;
  const std::string id = conversation_of_two_turns(turns);
  ASSERT_EQ(turns.size(), 2u);
  write_config("relay");
  const int status = testing::run_in_child([&] {
    test_hooks::set_step_hook([&](std::string_view step) {
      if (step == "rewrite") ::_exit(9);
    });
    (void)migrate(home_, "mock", "relay", "s");
    ::_exit(0);
  });
  ASSERT_EQ(status, 9);
  std::vector<std::string> forks;
  {
    AppServer app(codex({"app-server"}));
    forks = forks_whole_and_at(app, id, turns[0]);
    EXPECT_TRUE(app.quit().success());
  }
  ASSERT_EQ(forks.size(), 2u);
  ASSERT_EQ(outcome(finish(home_, false)), "ok");
  EXPECT_EQ(progress(home_, id), fs::file_size(current_file(home_, id)));
  write_config("mock");
  forks_at_every_turn(id, "mock");
  for (const auto& fork : forks) forks_at_every_turn(fork, "mock");
}
#endif

INSTANTIATE_TEST_SUITE_P(Launchers, CodexCliMigration, ::testing::ValuesIn(testing::kCodexLaunchers),
                         testing::CodexLauncherName{});

}  // namespace
}  // namespace oxtaven::thread_provider
