// Random chains against the real Codex CLI. Each chain starts from a Codex home at its own setup,
// whose provider and the relay's both lead to a small Responses server of this test, and runs a
// dozen steps: Codex, through its app-server, starts conversations, adds turns, reverts one to any
// of its turns (before the first included), forks one at any turn, archives, unarchives, deletes
// and compacts; between those we write the relay, take the way back or sign out, each sometimes
// killed at one of its steps and then recovered (the recovery itself sometimes killed once more).
// After every step the real Codex, under the provider config.toml names, lists the conversations
// (live and archived), reads and resumes every one with exactly the turns the chain gave it, and
// sends the model a new turn in about half of the live ones: the request the server receives must
// carry the text of every turn of that conversation (every turn Codex adds is checked so).
//
// The seed is printed first; OXTAVEN_EXPLORER_SEED replays a run, OXTAVEN_EXPLORER_CHAIN one chain
// of it (Codex's own ids differ, the draws do not), OXTAVEN_EXPLORER_SECONDS sets how long new
// chains start (60 by default), OXTAVEN_EXPLORER_KEEP_GOING=1 runs on after a failing chain, and
// OXTAVEN_CODEX_CLI_MODULES names the node_modules folder of another release of the CLI.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "account/codex_app_server.h"
#include "account/codex_gap.h"
#include "account/crash_steps.h"
#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_journal.h"
#include "account/transaction/config_transaction.h"
#include "account/transaction/own_account.h"
#include "account/transaction/relay_write.h"
#include "support/codex_home_builder.h"
#include "support/explorer_settings.h"
#include "support/http_text_server.h"
#include "support/responses_stream.h"
#include "support/result_text.h"
#include "support/temp_dir.h"

namespace oxtaven::codex_cli_explorer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using real_codex_config::kRelayProvider;
using testing::AppServer;
using testing::failures;
using thread_provider::crash_steps::kCrashed;
using thread_provider::crash_steps::StepCounter;
using Rng = std::mt19937_64;

std::uint64_t below(Rng& rng, std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

constexpr std::string_view kOwn = "mock";
// Steps taken, by their first word, for the summary.
std::map<std::string, int> g_done;
constexpr int kFinished = 78, kFailed = 79;

// What the chain gave a conversation: the user text of each turn in order ("" for a compaction).
struct Conversation {
  std::string id;  // Codex's
  std::vector<std::string> turns;
  bool archived = false, deleted = false;
  std::optional<std::size_t> forked_from;  // the conversation whose files its history runs on into
};

// Our operations on the home, by name.
enum class Ours { kRelayWrite, kWayBack, kSignOut, kRecovery };
const char* const kOursNames[] = {"relay write", "way back", "sign-out", "recovery"};

class Chain {
 public:
  Chain(std::uint64_t seed, std::uint64_t index, std::ostream& story) : rng_(stream(seed, index)), story_(story) {
    server_.route("/v1/responses", {200, testing::responses_answer_stream("done"), {}, false, "text/event-stream"});
    fs::create_directories(work_);
    // No ChatGPT login: Codex would spend seconds on every turn trying to reach OpenAI with it.
    testing::CodexHomeBuilder(home_).config(own_config());
  }

  void run() {
    const int steps = 6 + static_cast<int>(below(rng_, 8));
    for (int i = 0; i < steps && failures() == before_; ++i) {
      const auto begin = std::chrono::steady_clock::now();
      step();
      const auto acted = std::chrono::steady_clock::now();
      if (failures() == before_) check();
      const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
      story_ << "    (" << ms(acted - begin) << " ms, the check " << ms(std::chrono::steady_clock::now() - acted) << " ms)\n";
    }
  }

 private:
  static Rng stream(std::uint64_t seed, std::uint64_t index) {
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32)};
    return Rng(seq);
  }

  std::string own_config() const {
    std::string out = "model = \"test-model\"\nmodel_provider = \"" + std::string(kOwn) + "\"\n";
    out += "[model_providers." + std::string(kOwn) + "]\nname = \"" + std::string(kOwn) + "\"\nbase_url = \"" +
           server_.url("/v1") + "\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    return out;
  }
  std::string relay() const { return testing::relay_template_text("test-model", kRelayProvider, server_.url("/v1")); }

  process::Command codex(std::initializer_list<std::string_view> args) const {
    process::Command command(testing::codex_cli_binary());
    command.args(args).current_dir(work_).env("CODEX_HOME", home_.string()).env("RUST_LOG", "error");
    return command;
  }

  std::vector<std::size_t> live(bool archived_too = true) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < conversations_.size(); ++i)
      if (!conversations_[i].deleted && (archived_too || !conversations_[i].archived)) out.push_back(i);
    return out;
  }

  // ---- Codex -------------------------------------------------------------------------------

  std::string next_text() { return "turn " + std::to_string(++texts_); }

  // A turn with a new text in a conversation the app-server holds; returns whether it completed.
  bool turn(AppServer& app, Conversation& c) {
    const std::string text = next_text();
    server_.take_request_bodies();
    json started = app.request("turn/start", {{"threadId", c.id}, {"input", json::array({{{"type", "text"}, {"text", text}}})}});
    EXPECT_TRUE(started.contains("result")) << "turn/start: " << started.dump();
    if (!started.contains("result")) return false;
    app.wait_for("turn/completed");
    const auto bodies = server_.take_request_bodies();
    const std::string* sent = nullptr;
    for (const auto& body : bodies)
      if (body.find("\"" + text + "\"") != std::string::npos) sent = &body;
    EXPECT_NE(sent, nullptr) << "the model never received " << text;
    for (const auto& earlier : c.turns) {
      if (sent && !earlier.empty()) {
        EXPECT_NE(sent->find("\"" + earlier + "\""), std::string::npos)
            << c.id << ": the model did not receive " << earlier << " with " << text;
      }
    }
    c.turns.push_back(text);
    return true;
  }

  // The user text of each turn Codex shows in `thread` ("" for a turn without one).
  static std::vector<std::string> texts_of(const json& thread, std::vector<std::string>* ids = nullptr) {
    std::vector<std::string> out;
    for (const auto& turn : thread.value("turns", json::array())) {
      std::string text;
      for (const auto& item : turn.value("items", json::array()))
        if (item.value("type", "") == "userMessage" && text.empty() && !item["content"].empty())
          text = item["content"][0].value("text", "");
      out.push_back(text);
      if (ids) ids->push_back(turn.value("id", ""));
    }
    return out;
  }

  std::vector<std::string> turn_ids(AppServer& app, const Conversation& c) {
    json read = app.request("thread/read", {{"threadId", c.id}, {"includeTurns", true}});
    std::vector<std::string> ids;
    if (read.contains("result")) texts_of(read["result"]["thread"], &ids);
    return ids;
  }

  std::string codex_acts() {
    AppServer app(codex({"app-server"}));
    std::string told = codex_op(app);
    EXPECT_TRUE(app.quit().success());
    return told;
  }

  std::string codex_op(AppServer& app) {
    const auto all = live(), active = live(false);
    const auto what = conversations_.empty() ? 0 : below(rng_, 10);
    if (what <= 1 || active.empty()) {
      json started = app.request("thread/start", json::object());
      EXPECT_TRUE(started.contains("result")) << started.dump();
      if (!started.contains("result")) return "thread/start failed";
      conversations_.push_back({started["result"]["thread"]["id"].get<std::string>()});
      turn(app, conversations_.back());
      return "start c" + std::to_string(conversations_.size() - 1) + " with a turn";
    }
    const std::size_t i = active[below(rng_, active.size())];
    Conversation& c = conversations_[i];
    const std::string name = "c" + std::to_string(i);
    // Codex loads a conversation before it writes to it.
    const auto load = [&] {
      json resumed = app.request("thread/resume", {{"threadId", c.id}});
      EXPECT_TRUE(resumed.contains("result")) << "thread/resume: " << resumed.dump().substr(0, 2000);
    };
    if (what <= 5 || what == 9) load();
    if (what <= 3) {
      turn(app, c);
      return "turn in " + name;
    }
    if (what == 4 && !c.turns.empty()) {
      // Before the first turn half of the time: the revision then continues no file.
      const std::size_t before = chance(rng_, 0.5) ? 0 : below(rng_, c.turns.size());
      const auto ids = turn_ids(app, c);
      EXPECT_EQ(ids.size(), c.turns.size()) << name;
      if (ids.size() != c.turns.size()) return "revert of " + name + " found other turns";
      json reverted = app.request("thread/revert", {{"threadId", c.id}, {"beforeTurnId", ids[before]}});
      EXPECT_TRUE(reverted.contains("result")) << "thread/revert: " << reverted.dump();
      c.turns.resize(before);
      return "revert " + name + " to before its turn " + std::to_string(before);
    }
    if (what == 5) {
      json params = {{"threadId", c.id}};
      std::vector<std::string> kept = c.turns;
      std::string at = "its last turn";
      if (!c.turns.empty() && chance(rng_, 0.5)) {
        const std::size_t last = below(rng_, c.turns.size());
        const auto ids = turn_ids(app, c);
        if (ids.size() == c.turns.size()) {
          params["lastTurnId"] = ids[last];
          kept.resize(last + 1);
          at = "its turn " + std::to_string(last);
        }
      }
      json forked = app.request("thread/fork", params);
      EXPECT_TRUE(forked.contains("result")) << "thread/fork: " << forked.dump();
      if (!forked.contains("result")) return "fork failed";
      conversations_.push_back({forked["result"]["thread"]["id"].get<std::string>(), kept, false, false, i});
      // Codex writes a fork's file with its first turn.
      turn(app, conversations_.back());
      return "fork " + name + " at " + at + " into c" + std::to_string(conversations_.size() - 1) + ", with a turn";
    }
    if (what == 6) {
      json archived = app.request("thread/archive", {{"threadId", c.id}});
      EXPECT_TRUE(archived.contains("result")) << "thread/archive: " << archived.dump();
      c.archived = true;
      return "archive " + name;
    }
    if (what == 7) {
      for (std::size_t j : all)
        if (conversations_[j].archived) {
          json back = app.request("thread/unarchive", {{"threadId", conversations_[j].id}});
          EXPECT_TRUE(back.contains("result")) << "thread/unarchive: " << back.dump();
          conversations_[j].archived = false;
          return "unarchive c" + std::to_string(j);
        }
      load();
      turn(app, c);
      return "turn in " + name;
    }
    if (what == 8) {
      // A conversation a fork's history runs through stays: Codex either refuses to delete it
      // (newer releases) or leaves the fork without its history.
      for (std::size_t j : all)
        for (auto k = conversations_[j].forked_from; k; k = conversations_[*k].forked_from)
          if (*k == i) return "nothing (" + name + " has a fork)";
      json deleted = app.request("thread/delete", {{"threadId", c.id}});
      EXPECT_TRUE(deleted.contains("result")) << "thread/delete: " << deleted.dump();
      c.deleted = true;
      return "delete " + name;
    }
    if (c.turns.empty()) return "nothing";
    json compacted = app.request("thread/compact/start", {{"threadId", c.id}});
    EXPECT_TRUE(compacted.contains("result")) << "thread/compact/start: " << compacted.dump();
    app.wait_for("turn/completed");
    c.turns.push_back("");
    return "compact " + name;
  }

  // ---- ours --------------------------------------------------------------------------------

  Status run_ours(Ours op) {
    switch (op) {
      case Ours::kRelayWrite: {
        auto r = real_codex_config::write_config_pair(home_, relay(), "oxt_device_cli", "1");
        return r ? Status{} : Status(fail(r.error()));
      }
      case Ours::kWayBack: {
        auto r = real_codex_config::restore_own_account(home_, kRelayProvider, "2");
        return r ? Status{} : Status(fail(r.error()));
      }
      case Ours::kSignOut: {
        auto r = real_codex_config::sign_out_own_account(home_, kRelayProvider, "3", false);
        return r ? Status{} : Status(fail(r.error()));
      }
      case Ours::kRecovery: {
        auto lock = real_codex_config::operation_lock(home_);
        return lock ? real_codex_config::recover_pending(home_) : Status(fail(lock.error()));
      }
    }
    return {};
  }

  // Runs `op` in a child, killed at step `kill_at` (never when 0). Returns what happened and the
  // steps it counted.
  std::string in_child(Ours op, int kill_at, int& steps) {
    const fs::path note = tmp_ / "note";
    fs::remove(note);
    // The child is forked with the server's thread stopped: one that held the allocator's lock
    // at the fork would leave the child waiting for it for good.
    server_.pause();
    const int status = testing::run_in_child([&] {
      StepCounter counter(kill_at);
      const Status done = run_ours(op);
      std::ofstream(note) << counter.steps() << " " << testing::outcome(done);
      ::_exit(done ? kFinished : kFailed);
    });
    server_.resume();
    std::ifstream in(note);
    steps = 0;
    std::string outcome;
    if (in >> steps) std::getline(in >> std::ws, outcome);
    if (status == kCrashed) return "killed at step " + std::to_string(kill_at);
    return outcome.empty() ? "exited with " + std::to_string(status) : outcome;
  }

  std::string ours_act() {
    const bool at_relay = switch_crash::config_provider(home_) == kRelayProvider;
    Ours op = at_relay ? (chance(rng_, 0.25) ? Ours::kSignOut : Ours::kWayBack) : Ours::kRelayWrite;
    if (!at_relay && chance(rng_, 0.1)) op = Ours::kSignOut;
    int& seen = steps_seen_[static_cast<int>(op)];
    const int kill_at = chance(rng_, 0.5) ? 1 + static_cast<int>(below(rng_, static_cast<std::uint64_t>(std::max(seen, 20)))) : 0;
    int steps = 0;
    std::string told = std::string(kOursNames[static_cast<int>(op)]) + ": " + in_child(op, kill_at, steps);
    if (kill_at == 0 || steps < kill_at) seen = std::max(seen, steps);
    if (told.ends_with(": ok")) return told;
    if (told.find("killed at step") == std::string::npos) {
      ADD_FAILURE() << told;
      return told;
    }
    if (chance(rng_, 0.3)) {
      int& recovery_seen = steps_seen_[static_cast<int>(Ours::kRecovery)];
      const int again = 1 + static_cast<int>(below(rng_, static_cast<std::uint64_t>(std::max(recovery_seen, 10))));
      told += "; recovery: " + in_child(Ours::kRecovery, again, steps);
      recovery_seen = std::max(recovery_seen, steps);
    }
    const std::string recovered = testing::outcome(run_ours(Ours::kRecovery));
    told += "; recovery: " + recovered;
    EXPECT_EQ(recovered, "ok") << told;
    // A switch killed after its commit stands; one killed before it is rolled back. Either way the
    // next check runs under the provider config.toml names now.
    return told;
  }

  void step() {
    std::string told;
    try {
      told = chance(rng_, 0.6) ? codex_acts() : ours_act();
      ++g_done[told.substr(0, told.find_first_of(" :"))];
      if (told.find("killed at step") != std::string::npos) ++g_done["(killed)"];
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      told = e.what();
    }
    story_ << "  " << told << "\n";
  }

  // ---- the check after each step --------------------------------------------------------------

  void check() {
    const std::string provider = switch_crash::config_provider(home_);
    SCOPED_TRACE("under " + provider);
    EXPECT_FALSE(fs::exists(home_ / thread_provider::kJournalName)) << "a switch is left pending";
    try {
      AppServer app(codex({"app-server"}));
      for (bool archived : {false, true}) {
        json listed = app.request("thread/list", {{"modelProviders", json::array({provider})}, {"archived", archived}});
        std::set<std::string> ids, expected;
        for (const auto& thread : listed["result"]["data"]) ids.insert(thread["id"].get<std::string>());
        for (std::size_t i : live())
          if (conversations_[i].archived == archived) expected.insert(conversations_[i].id);
        EXPECT_EQ(ids, expected) << (archived ? "archived" : "live") << " conversations listed: " << listed.dump().substr(0, 2000);
      }
      for (std::size_t i : live()) {
        Conversation& c = conversations_[i];
        SCOPED_TRACE("c" + std::to_string(i) + " " + c.id);
        json read = app.request("thread/read", {{"threadId", c.id}, {"includeTurns", true}});
        EXPECT_TRUE(read.contains("result")) << "thread/read: " << read.dump().substr(0, 2000);
        if (read.contains("result")) {
          EXPECT_EQ(texts_of(read["result"]["thread"]), c.turns) << "read";
        }
        if (c.archived) continue;
        json resumed = app.request("thread/resume", {{"threadId", c.id}});
        EXPECT_TRUE(resumed.contains("result")) << "thread/resume: " << resumed.dump().substr(0, 2000);
        if (!resumed.contains("result")) continue;
        EXPECT_EQ(texts_of(resumed["result"]["thread"]), c.turns) << "resumed";
        // Half of the time: a revision Codex began without a turn yet is a shape of its own (when
        // it continues no file, Codex's listing reads the provider from the file before it).
        if (chance(rng_, 0.5)) turn(app, c);
      }
      EXPECT_TRUE(app.quit().success());
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }

  testing::TempDir tmp_;
  fs::path home_ = tmp_ / "home", work_ = tmp_ / "work";
  testing::HttpTextServer server_;
  Rng rng_;
  std::ostream& story_;
  std::vector<Conversation> conversations_;
  int texts_ = 0;
  std::map<int, int> steps_seen_;
  const int before_ = failures();
};

TEST(CodexCliExplorer, RandomOperationsOfTheRealCodexBetweenSwitches) {
  if (!fs::exists(testing::codex_cli_binary()))
    GTEST_FAIL() << "the Codex CLI is missing (run scripts/setup): " << testing::codex_cli_binary();
  const auto [seed, only, seconds, keep_going] = testing::explorer_settings();
  std::cout << "codex explorer seed " << seed << " (replay: " << testing::replay(seed) << "), CLI "
            << testing::codex_cli_binary() << std::endl;
  const auto begin = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
  std::uint64_t chains = 0, failed = 0;
  for (std::uint64_t index = only.value_or(0);; ++index) {
    if (!only && elapsed() >= seconds) break;
    std::ostringstream story;
    const int before = failures();
    {
      SCOPED_TRACE("seed " + std::to_string(seed) + " chain " + std::to_string(index));
      Chain(seed, index, story).run();
    }
    ++chains;
    const bool chain_failed = failures() != before;
    if (only || chain_failed)
      std::cout << (chain_failed ? "FAILED " : "") << "chain " << index << " of seed " << seed << ":\n"
                << story.str() << "replay: " << testing::replay(seed, index) << std::endl;
    if (chain_failed) {
      ++failed;
      if (!keep_going) break;
    }
    if (only) break;
  }
  std::cout << chains << " chain(s) in " << elapsed() << " s, " << failed << " failed; steps:";
  for (const auto& [what, n] : g_done) std::cout << " " << what << " " << n;
  std::cout << std::endl;
}

}  // namespace
}  // namespace oxtaven::codex_cli_explorer
