// Random chains against the real Codex CLI. Each chain starts from a Codex home at its own setup,
// under an own provider shorter than the relay's name, as long or longer, whose provider, a third
// one and the relay's all lead to a small Responses server of this test, and runs a dozen steps:
// Codex, through its app-server, starts conversations (some under the third provider), adds
// turns, reverts one to any of its turns (before the first included), forks one at any turn
// (sometimes under the third provider), archives, unarchives, deletes and compacts; between those
// we write the relay, take the way back or sign out, each sometimes killed at one of its steps and
// then recovered (the recovery itself sometimes killed once more). Between a kill and the
// recovery the user often goes on in Codex while the switch is pending: starts, turns, reverts and
// forks under the provider config.toml names then.
// After every step every history base in the home must end a line of the file it names, and lie
// where the inherited history ended when Codex wrote it (a switch pending or not);
// the real Codex, under the provider config.toml names, lists the conversations (live and
// archived; those under the third provider under it), reads and resumes every one with exactly
// the turns the chain gave it, and sends the model a new turn in about half of the live ones: the
// request the server receives must carry the text of every turn of that conversation (every turn
// Codex adds is checked so). Then Codex forks every live conversation at every turn it holds,
// inherited ones included; those forks are ephemeral, so they leave nothing in the home.
//
// The seed is printed first; OXTAVEN_EXPLORER_SEED replays a run, OXTAVEN_EXPLORER_CHAIN one chain
// of it (Codex's own ids differ, the draws do not), OXTAVEN_EXPLORER_SECONDS sets how long new
// chains and steps start (60 by default; a replayed chain takes all its steps),
// OXTAVEN_EXPLORER_KEEP_GOING=1 runs on after a failing chain, and OXTAVEN_CODEX_CLI_MODULES
// names the node_modules folder of another release of the CLI.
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

#include "account/codex_cli_explorer/codex_user.h"
#include "account/codex_cli_explorer/fork_check.h"
#include "account/codex_gap.h"
#include "account/crash_steps.h"
#include "account/history_base_offsets.h"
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

// Own providers shorter than the relay's name, as long and longer: the migrations grow, keep or
// shrink the headers each way.
const char* const kOwnProviders[] = {"mock", "mistral", "openrouter"};
// Steps taken, by their first word, for the summary.
std::map<std::string, int> g_done;
// The forks the checks made, for the summary.
std::uint64_t g_fork_checks = 0;
// Chains the time limit ended before their last step.
std::uint64_t g_cut = 0;
constexpr int kFinished = 78, kFailed = 79;


// Our operations on the home, by name.
enum class Ours { kRelayWrite, kWayBack, kSignOut, kRecovery };
const char* const kOursNames[] = {"relay write", "way back", "sign-out", "recovery"};

class Chain {
 public:
  Chain(std::uint64_t seed, std::uint64_t index, std::ostream& story)
      : rng_(stream(seed, index)), more_(stream(seed, index, 1u)),
        own_(kOwnProviders[below(more_, 3)]), story_(story) {
    server_.route("/v1/responses", {200, testing::responses_answer_stream("done"), {}, false, "text/event-stream"});
    fs::create_directories(work_);
    // No ChatGPT login: Codex would spend seconds on every turn trying to reach OpenAI with it.
    testing::CodexHomeBuilder(home_).config(own_config());
    story_ << "  own provider " << own_ << "\n";
  }

  // Takes the chain's steps; with a deadline, none starts after it (a timed run ends on time on a
  // crowded machine, where one chain's forks can take minutes). The steps taken are the chain's
  // first ones, so a replay of the whole chain meets any fault they met.
  void run(std::optional<std::chrono::steady_clock::time_point> deadline) {
    const int steps = 6 + static_cast<int>(below(rng_, 8));
    for (int i = 0; i < steps && failures() == before_; ++i) {
      if (deadline && std::chrono::steady_clock::now() >= *deadline) {
        story_ << "  (the time was up after " << i << " of " << steps << " steps)\n";
        ++g_cut;
        break;
      }
      const auto begin = std::chrono::steady_clock::now();
      step();
      const auto acted = std::chrono::steady_clock::now();
      if (failures() == before_) check();
      const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
      story_ << "    (" << ms(acted - begin) << " ms, the check " << ms(std::chrono::steady_clock::now() - acted)
             << " ms, its forks " << fork_ms_ << " ms)\n";
    }
  }

 private:
  // The draws of chain `index` of `seed`; those added later come from a stream `tag` of their own.
  static Rng stream(std::uint64_t seed, std::uint64_t index, std::optional<std::uint32_t> tag = std::nullopt) {
    std::vector<std::uint32_t> words{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                                     static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32)};
    if (tag) words.push_back(*tag);
    std::seed_seq seq(words.begin(), words.end());
    return Rng(seq);
  }

  std::string own_config() const {
    std::string out = "model = \"test-model\"\nmodel_provider = \"" + own_ + "\"\n";
    for (const std::string& provider : {own_, std::string(kThird)})
      out += "[model_providers." + provider + "]\nname = \"" + provider + "\"\nbase_url = \"" + server_.url("/v1") +
             "\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    return out;
  }
  std::string relay() const { return testing::relay_template_text("test-model", kRelayProvider, server_.url("/v1")); }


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
    if (chance(more_, 0.6)) {
      told += user_.codex_while_pending();
      // Codex took each new file's base offset from its base as the base is now: that is where
      // its inherited history must still end once the recovery has moved what it moves.
      testing::learn_base_ends(home_, base_ends_);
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
      told = chance(rng_, 0.6) ? user_.codex_acts() : ours_act();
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
    fork_ms_ = 0;
    EXPECT_FALSE(fs::exists(home_ / thread_provider::kJournalName)) << "a switch is left pending";
    // Every offset into a file follows it, and still lies where the inherited history ended when
    // Codex wrote it.
    const auto faults = testing::history_base_faults(home_, base_ends_);
    EXPECT_TRUE(faults.empty()) << "history bases:" << testing::joined(faults);
    try {
      AppServer app(user_.codex({"app-server"}));
      for (const std::string& listed_under : {provider, std::string(kThird)})
        for (bool archived : {false, true}) {
          json listed =
              app.request("thread/list", {{"modelProviders", json::array({listed_under})}, {"archived", archived}});
          std::set<std::string> ids, expected;
          for (const auto& thread : listed["result"]["data"]) ids.insert(thread["id"].get<std::string>());
          for (std::size_t i : user_.live())
            if (user_.conversations[i].archived == archived && user_.conversations[i].third == (listed_under == kThird))
              expected.insert(user_.conversations[i].id);
          EXPECT_EQ(ids, expected) << (archived ? "archived" : "live") << " conversations listed under " << listed_under
                                   << ": " << listed.dump().substr(0, 2000);
        }
      for (std::size_t i : user_.live()) {
        Conversation& c = user_.conversations[i];
        SCOPED_TRACE("c" + std::to_string(i) + " " + c.id);
        json read = app.request("thread/read", {{"threadId", c.id}, {"includeTurns", true}});
        EXPECT_TRUE(read.contains("result")) << "thread/read: " << read.dump().substr(0, 2000);
        if (read.contains("result")) {
          EXPECT_EQ(user_.texts_of(read["result"]["thread"]), c.turns) << "read";
        }
        if (c.archived) continue;
        json resumed = app.request("thread/resume", user_.under(c, {{"threadId", c.id}}));
        EXPECT_TRUE(resumed.contains("result")) << "thread/resume: " << resumed.dump().substr(0, 2000);
        if (!resumed.contains("result")) continue;
        EXPECT_EQ(user_.texts_of(resumed["result"]["thread"]), c.turns) << "resumed";
        // Half of the time: a revision Codex began without a turn yet is a shape of its own (when
        // it continues no file, Codex's listing reads the provider from the file before it).
        if (chance(rng_, 0.5)) user_.turn(app, c);
      }
      // Codex forks no archived conversation.
      const auto forks_begin = std::chrono::steady_clock::now();
      for (std::size_t i : user_.live(false)) {
        // At every turn it holds, inherited ones included: a base offset that did not follow its
        // file makes Codex refuse a fork at the turn where that inherited part ends, and a user
        // may fork at any turn.
        const Conversation& c = user_.conversations[i];
        std::set<std::size_t> at;
        for (std::size_t turn = 0; turn < c.turns.size(); ++turn) at.insert(turn);
        const auto refused = fork_at_turns(app, c.id, at, g_fork_checks);
        EXPECT_TRUE(refused.empty()) << "c" << i << ":" << testing::joined(refused);
      }
      fork_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - forks_begin)
                     .count();
      EXPECT_TRUE(app.quit().success());
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    testing::learn_base_ends(home_, base_ends_);
  }

  testing::TempDir tmp_;
  fs::path home_ = tmp_ / "home", work_ = tmp_ / "work";
  testing::HttpTextServer server_;
  Rng rng_, more_;
  std::string own_;
  std::ostream& story_;
  testing::BaseEnds base_ends_;
  std::int64_t fork_ms_ = 0;  // how long the last check's forks took
  CodexUser user_{home_, work_, server_, rng_, more_};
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
  const auto deadline =
      begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  std::uint64_t chains = 0, failed = 0;
  for (std::uint64_t index = only.value_or(0);; ++index) {
    if (!only && elapsed() >= seconds) break;
    std::ostringstream story;
    const int before = failures();
    {
      SCOPED_TRACE("seed " + std::to_string(seed) + " chain " + std::to_string(index));
      Chain(seed, index, story).run(only ? std::nullopt : std::optional(deadline));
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
  std::cout << chains << " chain(s) in " << elapsed() << " s, " << failed << " failed, " << g_cut
            << " cut short by the time limit; steps:";
  for (const auto& [what, n] : g_done) std::cout << " " << what << " " << n;
  std::cout << "; " << g_pending_steps << " Codex steps while a switch was pending; " << g_fork_checks
            << " forks checked" << std::endl;
}

}  // namespace
}  // namespace oxtaven::codex_cli_explorer
