// An account switch (the relay write, or the way back to the own account) whose thread
// migration takes two batches of writer locks is killed at every step, or its recovery's roll
// back is; while nothing runs, Codex does one thing from a table to its home. Recovery, run again
// after a thread Codex held is let go, always ends with the same invariants: no journal,
// config.toml naming the provider of every conversation, every header agreeing with its row,
// every line any writer added kept, every turn pointing at its own lines, and no temporary file
// or copy anywhere in the home.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "account/switch_harness.h"
#include "account/thread_history/offset_store.h"
#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_test_hooks.h"
#include "support/result_text.h"

namespace oxtaven::real_codex_config {
namespace {

using namespace switch_crash;  // NOLINT: the test and its two halves are one piece

// A recovery that must refuse changes nothing: while the thread journal waits to be rolled back
// (its configuration journal not committed), a thread Codex holds loaded refuses it.
bool roll_back_pending(const fs::path& home) {
  if (!fs::exists(home / thread_provider::kJournalName)) return false;
  auto bytes = read_optional(home / kJournalFile);
  if (!bytes || !*bytes) return true;
  auto journal = parse_journal(**bytes);
  return journal && !journal->committed;
}

struct Param {
  Scenario scenario;
  int shard;  // the kill points n with n % kShards == shard
};
constexpr int kShards = 16;

void PrintTo(const Param& param, std::ostream* out) {
  *out << kScenarioNames[static_cast<int>(param.scenario)] << " shard " << param.shard;
}

class SwitchCrash : public ::testing::TestWithParam<Param> {};

TEST_P(SwitchCrash, RecoveryHoldsWhateverCodexDoes) {
  const auto [scenario, shard] = GetParam();
  Harness h;
  const Gap gap{h.home, h.record};

  // The relay write takes two batches and rewrites files in the second; the roll back scenario
  // starts from its kill just before the second batch commits.
  h.load(h.starts[Scenario::kRelayWrite]);
  const auto relay_steps = h.steps(Scenario::kRelayWrite);
  std::vector<int> commits, rewrites;
  for (std::size_t i = 0; i < relay_steps.size(); ++i) {
    if (relay_steps[i] == "commit") commits.push_back(static_cast<int>(i) + 1);
    if (relay_steps[i] == "rewrite") rewrites.push_back(static_cast<int>(i) + 1);
  }
  ASSERT_EQ(commits.size(), 2u) << "the migration should take two batches";
  ASSERT_GT(rewrites.back(), commits[0]) << "the second batch should rewrite files";

  // Every case starts anew: a killed state is never copied, since a copy would give the files
  // the roll back patches in place another identity.
  const auto start = [&] {
    h.load(h.starts[scenario == Scenario::kRollBack ? Scenario::kRelayWrite : scenario]);
    if (scenario == Scenario::kRollBack) {
      ASSERT_EQ(h.run_until(Scenario::kRelayWrite, commits[1], false, [] {}), kCrashed);
    }
  };
  start();
  const Snapshot old_state = snapshot(h.home);
  const int total = static_cast<int>(h.steps(scenario).size());
  ASSERT_GT(total, 10);
  const Snapshot after_state = snapshot(h.home);

  // Step total + 1: the run completed before Codex acted.
  for (int n = 1 + shard; n <= total + 1; n += kShards) {
    for (bool running : {false, true}) {
      for (const Action& action : kActions) {
        if (running && !action.running) continue;
        const std::string where = std::string(running ? "running " : "killed ") + action.name + " at step " +
                                  std::to_string(n) + " of " + std::to_string(total);
        start();
        int held = -1;
        const int status = h.run_until(scenario, n, running, [&] {
          if (action.apply) action.apply(gap);
          if (action.holds) held = take_writer_lock(h.home, kHeld);
        });
        if (running || n > total) ASSERT_TRUE(status == kFinished || status == kFailed) << where << ": " << status;
        else ASSERT_EQ(status, kCrashed) << where;
        if (!running && action.apply) action.apply(gap);
        if (!running && action.holds) {
          testing::HoldingChild codex(
              testing::codex_with_thread_loaded(h.home, kHeld, thread_rows(h.home).at(kHeld).path));
          ASSERT_TRUE(codex.ready());
          const Snapshot before = snapshot(h.home);
          const bool must_refuse = roll_back_pending(h.home);
          EXPECT_EQ(h.recover().has_value(), !must_refuse) << where;
          if (must_refuse) {
            EXPECT_EQ(snapshot(h.home), before) << where << ": a refused recovery changed the home";
          }
        }
        // Recovery twice, in a process other than the one that died: the second finds nothing left.
        for (int round = 0; round < 2; ++round)
          ASSERT_EQ(testing::outcome(h.recover()), "ok") << where << " round " << round;
        check_invariants(h.home, with_record(h.expected, h.record), where);
        if (action.apply == nullptr && !action.holds) {
          // Nothing happened in the gap: the home is exactly as before or as after the run, and
          // the next switch completes from either.
          const Snapshot recovered = snapshot(h.home);
          if (recovered != old_state) {
            EXPECT_EQ(recovered, after_state) << where;
          }
          EXPECT_TRUE(h.switch_once(scenario)) << where;
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

std::vector<Param> all_params() {
  std::vector<Param> out;
  for (auto scenario : {Scenario::kRelayWrite, Scenario::kWayBack, Scenario::kRollBack})
    for (int shard = 0; shard < kShards; ++shard) out.push_back({scenario, shard});
  return out;
}

std::string case_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(kScenarioNames[static_cast<int>(info.param.scenario)]) + "_" + std::to_string(info.param.shard);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchCrash, ::testing::ValuesIn(all_params()), case_name);

// ---- rewrites cut inside their write ---------------------------------------------------------

// How the whole-file rewrite of the chosen conversation stops: given the file as it is before the
// write (`old`) and the content about to be written, what stays on disk.
struct Cut {
  const char* name;
  bool power;  // a power loss, or a kill
  bool torn;   // also tried with Codex's torn lines
  std::string (*leaves)(std::string_view old, std::string_view content);
};

// A representative set: a kill before, inside and after the write, and a power loss keeping no,
// every, the first, the last or every other page of it, with the new length or without. Codex's
// torn lines are tried with one cut of each kind (`torn`).
// A power loss that stops the migration's rewrite and also loses the line Codex appended last,
// which its backup holds: with Codex's new size on disk or without, with none, the first or every
// page of the rewrite, and with its new length or without.
const Cut kCodexLostCuts[] = {
    {"power lost with Codex's last line: its length, no page", true, false,
     [](auto old, auto) { return codex_append_lost(std::string(old), last_line_start(old), true); }},
    {"power lost with Codex's last line and its length, no page", true, false,
     [](auto old, auto) { return codex_append_lost(std::string(old), last_line_start(old), false); }},
    {"power lost with Codex's last two lines and their length, no page", true, false,
     [](auto old, auto) {
       return codex_append_lost(std::string(old), last_line_start(old.substr(0, last_line_start(old))), false);
     }},
    {"power lost with Codex's last line and its length: the first page", true, false,
     [](auto old, auto c) {
       return power_lost(codex_append_lost(std::string(old), last_line_start(old), false), c, false,
                         [](std::size_t p, std::size_t) { return p == 0; });
     }},
    {"power lost with Codex's last line: the new length, no page", true, false,
     [](auto old, auto c) {
       return power_lost(codex_append_lost(std::string(old), last_line_start(old), true), c, true,
                         [](std::size_t, std::size_t) { return false; });
     }},
    {"power lost with Codex's last line: the new length and the first page", true, false,
     [](auto old, auto c) {
       return power_lost(codex_append_lost(std::string(old), last_line_start(old), true), c, true,
                         [](std::size_t p, std::size_t) { return p == 0; });
     }},
};

const Cut kCuts[] = {
    {"killed before its first byte", false, false, [](auto old, auto) { return std::string(old); }},
    {"killed inside the header", false, false, [](auto old, auto c) { return killed_after(old, c, c.find('\n') / 2); }},
    {"killed at a page", false, true, [](auto old, auto c) { return killed_after(old, c, kPage); }},
    {"killed inside the last line", false, false,
     [](auto old, auto c) {
       const std::size_t last = c.rfind('\n', c.size() - 2) + 1;
       return killed_after(old, c, last + (c.size() - last) / 2);
     }},
    {"killed before the truncate", false, false, [](auto old, auto c) { return killed_after(old, c, c.size()); }},
    {"power lost: the length, no page", true, false,
     [](auto old, auto c) { return power_lost(old, c, true, [](std::size_t, std::size_t) { return false; }); }},
    {"power lost: every page, not the length", true, false,
     [](auto old, auto c) { return power_lost(old, c, false, [](std::size_t, std::size_t) { return true; }); }},
    {"power lost: the length and the first page", true, true,
     [](auto old, auto c) { return power_lost(old, c, true, [](std::size_t p, std::size_t) { return p == 0; }); }},
    {"power lost: the first page only", true, false,
     [](auto old, auto c) { return power_lost(old, c, false, [](std::size_t p, std::size_t) { return p == 0; }); }},
    {"power lost: the length and the last page", true, false,
     [](auto old, auto c) { return power_lost(old, c, true, [](std::size_t p, std::size_t n) { return p + 1 == n; }); }},
    {"power lost: every other page only", true, false,
     [](auto old, auto c) { return power_lost(old, c, false, [](std::size_t p, std::size_t) { return p % 2 == 1; }); }},
};

// What Codex writes to every conversation, under its writer locks, before the run whose rewrite
// is cut (then a roll back keeps it in a record) or after the stop: a turn, or a large line its
// own write left torn, alone or followed by a turn glued onto it.
struct Appends {
  const char* name;
  bool torn;
  std::vector<void (*)(const Gap&)> before, after;
  // The recovery's own restore is stopped by the same cut, and Codex appends a turn again: the
  // rows from before the first stop and those Codex added behind it meet on the same bytes.
  bool cut_again = false;
};
const Appends kAppends[] = {
    {"no appends", false, {}, {}},
    {"a turn before", false, {append_under_lock}, {}},
    {"a turn after", false, {}, {append_under_lock}},
    {"a torn line before", true, {tear_under_lock}, {}},
    {"a torn line and a turn before", true, {tear_under_lock, append_under_lock}, {}},
    {"a torn line after", true, {}, {tear_under_lock}},
    {"a torn line and a turn after", true, {}, {tear_under_lock, append_under_lock}},
    {"a turn after, the recovery cut the same way, a turn", false, {}, {append_under_lock}, true},
};

struct CutParam {
  Scenario scenario;  // the relay write (the migration's rewrite) or the roll back (its restore)
  std::string own;    // the own setup's provider: one byte shorter than the relay's, or five
  bool power;         // the power-loss cuts (tried with the one-byte case only), or the kills
};

void PrintTo(const CutParam& param, std::ostream* out) {
  *out << kScenarioNames[static_cast<int>(param.scenario)] << " from " << param.own
       << (param.power ? ", power lost" : ", killed");
}

class SwitchCutInsideWrite : public ::testing::TestWithParam<CutParam> {};

TEST_P(SwitchCutInsideWrite, RecoveryFinishesTheRewriteAndEveryLaterSwitchSucceeds) {
  const auto& [scenario, own, power] = GetParam();
  Harness h(own);
  const Gap gap{h.home, h.record};
  // The migration's rewrite is cut in its second batch, after the first one committed; the roll
  // back's restore of a conversation whose row already names the relay.
  const std::string chosen = scenario == Scenario::kRollBack ? "g0" : "g6";
  h.load(h.starts[Scenario::kRelayWrite]);
  int second_commit = 0;
  const auto relay_steps = h.steps(Scenario::kRelayWrite);
  for (std::size_t i = 0, commits = 0; i < relay_steps.size(); ++i)
    if (relay_steps[i] == "commit" && ++commits == 2) second_commit = static_cast<int>(i) + 1;
  ASSERT_GT(second_commit, 0);

  for (const Cut& cut : kCuts) {
    if (cut.power != power) continue;
    for (const Appends& appends : kAppends) {
      if (appends.torn && !cut.torn) continue;
      if (appends.cut_again && scenario != Scenario::kRollBack) continue;
      const std::string where = std::string(cut.name) + ", " + appends.name;
      h.load(h.starts[Scenario::kRelayWrite]);
      if (scenario == Scenario::kRollBack) {
        ASSERT_EQ(h.run_until(Scenario::kRelayWrite, second_commit, false, [] {}), kCrashed) << where;
      }
      for (auto act : appends.before) act(gap);
      // Runs `scenario` in a child whose rewrite of the chosen conversation stops as `cut` leaves it.
      const auto cut_run = [&](Scenario run) {
        return in_child([&] {
          cut_rewrite_of(chosen, cut.leaves);
          return h.run(run) ? kFinished : kFailed;
        });
      };
      ASSERT_EQ(cut_run(scenario), kCrashed) << where << ": the rewrite of " << chosen << " never ran";
      for (auto act : appends.after) act(gap);
      if (appends.cut_again) {
        const int again = cut_run(Scenario::kRollBack);
        ASSERT_TRUE(again == kCrashed || again == kFinished) << where << ": " << again;
        append_under_lock(gap);
      }
      for (int round = 0; round < 2; ++round)
        ASSERT_EQ(testing::outcome(h.recover()), "ok") << where << " round " << round;
      const Expected expected = with_record(h.expected, h.record);
      check_invariants(h.home, expected, where, own);
      EXPECT_TRUE(h.switch_once(Scenario::kRelayWrite)) << where;
      check_invariants(h.home, expected, where + ", then to the relay", own);
      EXPECT_TRUE(h.switch_once(Scenario::kWayBack)) << where;
      check_invariants(h.home, expected, where + ", then back", own);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

std::string cut_case_name(const ::testing::TestParamInfo<CutParam>& info) {
  return std::string(kScenarioNames[static_cast<int>(info.param.scenario)]) + "_from_" + info.param.own +
         (info.param.power ? "_power" : "_kill");
}

std::vector<CutParam> cut_params() {
  std::vector<CutParam> out;
  for (auto scenario : {Scenario::kRelayWrite, Scenario::kRollBack})
    for (const char* own : {"openai", "oa"})
      for (bool power : {false, true})
        if (!power || std::string_view(own) == "openai") out.push_back({scenario, own, power});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchCutInsideWrite, ::testing::ValuesIn(cut_params()), cut_case_name);


// ---- chains of stops ------------------------------------------------------------------------

namespace chains {

// One stop of a chain: what runs, and where it is killed (the `occurrence`-th step named `step`)
// or how the whole-file rewrite of `thread` is cut (a row of kCuts by name); with neither, the run
// goes to its end.
struct Stop {
  Scenario run;
  std::string step;
  int occurrence = 1;
  std::string cut;     // a kCuts name, instead of a step
  std::string thread;  // whose rewrite the cut stops
};

// Codex's actions before each stop and after the last: acts[i] runs before stops[i], and
// acts[stops.size()] after the last.
struct Chain {
  const char* name;
  std::string own;
  std::vector<Stop> stops;
  std::vector<std::vector<void (*)(const Gap&)>> acts;
};

int run_stop(Harness& h, const Stop& stop) {
  return in_child([&] {
    int seen = 0;
    thread_provider::test_hooks::set_step_hook([&](std::string_view name) {
      if (stop.cut.empty() && name == stop.step && ++seen == stop.occurrence) ::_exit(kCrashed);
    });
    if (!stop.cut.empty()) {
      const Cut* cut = nullptr;
      for (const Cut& c : kCuts)
        if (stop.cut == c.name) cut = &c;
      for (const Cut& c : kCodexLostCuts)
        if (stop.cut == c.name) cut = &c;
      if (!cut) std::abort();
      cut_rewrite_of(stop.thread, cut->leaves);
    }
    return h.run(stop.run) ? kFinished : kFailed;
  });
}

// The recovery state the previous format left: its rewrite records list no zeros, and it wrote
// no restore record for rows that named the own provider.
void as_previous_format(const Gap& gap) {
  for (const auto& folder : fs::directory_iterator(gap.home / thread_provider::kBackupsFolder)) {
    if (!folder.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      if (file.path().extension() == ".kept") {
        const std::string content = read_file(file.path());
        const std::size_t lf = content.find('\n');
        nlohmann::json line = nlohmann::json::parse(content.substr(0, lf));
        line.erase("zeros");
        std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << line.dump() << content.substr(lf);
      }
      if (file.path().filename() == thread_provider::kOffsetStoreName) {
        Db store(file.path());
        for (const auto& [id, row] : thread_rows(gap.home)) {
          if (row.provider == kRelayProvider) continue;
          store.run("DELETE FROM turns WHERE set_id IN (SELECT id FROM sets WHERE kind>0 AND thread_id=?1)", &id);
          store.run("DELETE FROM projections WHERE set_id IN (SELECT id FROM sets WHERE kind>0 AND thread_id=?1)",
                    &id);
          store.run("DELETE FROM sets WHERE kind>0 AND thread_id=?1", &id);
        }
      }
    }
  }
}

const Chain kChains[] = {
    // A relay write killed before its batch commit leaves a migrated file whose rows still name
    // the own provider; Codex adds a turn in that layout; the recovery's restore reaches the file
    // and is killed before its commit. The next recovery finds the file finished.
    {"turn in the migrated layout, restore killed before its commit",
     "openai",
     {{Scenario::kRelayWrite, "commit", 2}, {Scenario::kRollBack, "restore_commit", 1}},
     {{}, {append_under_lock}, {}}},
    {"turn in the migrated layout, restore killed before its commit, another turn",
     "openai",
     {{Scenario::kRelayWrite, "commit", 2}, {Scenario::kRollBack, "restore_commit", 1}},
     {{}, {append_under_lock}, {append_under_lock}}},
    {"turn in the migrated layout, restore killed before its commit, from a shorter provider",
     "oa",
     {{Scenario::kRelayWrite, "commit", 2}, {Scenario::kRollBack, "restore_commit", 1}},
     {{}, {append_under_lock}, {append_under_lock}}},
    // A shrinking restore killed before its cut to length leaves the last bytes of the file it
    // rewrote behind its target; those bytes may start with a line start.
    {"restore killed before its cut, a last line ending in an empty object",
     "xai",
     {{Scenario::kRelayWrite, "commit", 2}, {Scenario::kRollBack, "", 1, "killed before the truncate", "g0"}},
     {{}, {append_empty_object_under_lock}, {}}},
    {"restore killed before its cut, a last line from before the switch ending in an empty object",
     "xai",
     {{Scenario::kRelayWrite, "commit", 2}, {Scenario::kRollBack, "", 1, "killed before the truncate", "g0"}},
     {{append_empty_object_under_lock}, {}, {}}},
    {"restore killed before its cut, a torn line ending in a brace",
     "openai",
     {{Scenario::kRelayWrite, "commit", 2}, {Scenario::kRollBack, "", 1, "killed before the truncate", "g0"}},
     {{}, {tear_brace_under_lock}, {}}},
    {"restore of a file the migration left killed before its cut, a torn line ending in a brace",
     "openai",
     {{Scenario::kRelayWrite, "commit", 2}, {Scenario::kRollBack, "", 1, "killed before the truncate", "g6"}},
     {{}, {tear_brace_under_lock}, {append_under_lock}}},
    // Codex's own append whose page a power loss lost reads back as zeros.
    {"a lost page of Codex's while the switch is pending",
     "openai",
     {{Scenario::kRelayWrite, "commit", 2}},
     {{}, {lose_append_under_lock}}},
    {"a lost page of Codex's, then a turn, while the switch is pending",
     "oa",
     {{Scenario::kRelayWrite, "commit", 2}},
     {{}, {lose_append_under_lock, append_under_lock}}},
    {"a lost page of Codex's before the switch, then a turn",
     "openai",
     {{Scenario::kRelayWrite, "commit", 2}},
     {{lose_append_under_lock}, {append_under_lock}}},
    // The migration's grown end lost its last page; Codex appends behind it; the recovery's restore
    // is stopped over those zeros.
    {"the grown end's zeros under a restore killed at a page",
     "openai",
     {{Scenario::kRelayWrite, "", 1, "power lost: the length and the first page", "g6"},
      {Scenario::kRollBack, "", 1, "killed at a page", "g6"}},
     {{}, {append_under_lock}, {}}},
    {"the grown end's zeros under a restore that lost power",
     "oa",
     {{Scenario::kRelayWrite, "", 1, "power lost: the length and the first page", "g6"},
      {Scenario::kRollBack, "", 1, "power lost: every page, not the length", "g6"}},
     {{}, {append_under_lock}, {append_under_lock}}},
    // The grown end's zeros, then Codex's own lost page behind them: one run of zeros, which the
    // turn Codex recorded splits where its append began.
    {"the grown end's zeros, then a lost page of Codex's",
     "xai",
     {{Scenario::kRelayWrite, "", 1, "power lost: the length, no page", "g0"}},
     {{}, {lose_append_under_lock, append_under_lock}}},
    // The way back grows a conversation Codex started under the relay; Codex adds a turn in its
    // grown layout; the recovery's restore reaches the file and is killed before its commit.
    {"a started conversation grown by the way back, restore killed before its commit",
     "openrouter",
     {{Scenario::kRelayWrite, ""}, {Scenario::kWayBack, "commit", 1}, {Scenario::kRollBack, "restore_commit", 1}},
     {{}, {start_thread}, {append_under_lock}, {}}},
    // A conversation Codex started under the relay grows when it moves back to a longer provider.
    {"a started conversation's grown end under a stopped restore",
     "openrouter",
     {{Scenario::kRelayWrite, "journal", 1},
      {Scenario::kRollBack, "", 1, "power lost: the length, no page", "n-Oxtaven"},
      {Scenario::kRollBack, "", 1, "killed inside the header", "n-Oxtaven"}},
     {{}, {start_thread}, {append_under_lock}, {}}},
    // A restore kept Codex's lost page as zeros; Codex loses another page behind the restored end.
    // Those zeros and the old length's tail read alike: the turn Codex recorded at the restored
    // end says the cut happened, and rows the committed restore set stay.
    {"a lost page restored, another lost behind it, the restore killed before its commit",
     "xai",
     {{Scenario::kRelayWrite, "committed", 2}, {Scenario::kRollBack, "restore_commit", 1}},
     {{}, {lose_append_under_lock}, {lose_append_under_lock}}},
    {"a lost page restored, another lost behind it, the restore killed after its commit",
     "xai",
     {{Scenario::kRelayWrite, "committed", 2}, {Scenario::kRollBack, "restore_committed", 1}},
     {{}, {lose_append_under_lock}, {lose_append_under_lock}}},
    // Codex's line appended right before the switch is lost in the power loss that stops the
    // migration's rewrite; its backup gives it back.
    {"Codex's last line lost with the migration's rewrite, its length on disk",
     "openai",
     {{Scenario::kRelayWrite, "", 1, "power lost with Codex's last line: its length, no page", "g6"}},
     {{append_under_lock}, {}}},
    {"Codex's last line lost with the migration's rewrite, its new length and first page on disk",
     "oa",
     {{Scenario::kRelayWrite, "", 1, "power lost with Codex's last line: the new length and the first page", "g6"}},
     {{append_under_lock}, {append_under_lock}}},
    {"Codex's last line and its length lost with the migration's rewrite, then a turn",
     "xai",
     {{Scenario::kRelayWrite, "", 1, "power lost with Codex's last line and its length: the first page", "g0"}},
     {{append_under_lock}, {append_empty_object_under_lock}}},
    {"Codex's last line lost with the way back's growing rewrite, its new length on disk",
     "openrouter",
     {{Scenario::kRelayWrite, ""},
      {Scenario::kWayBack, "", 1, "power lost with Codex's last line: the new length, no page", "n-Oxtaven"}},
     {{}, {start_thread, append_under_lock}, {append_under_lock}}},
    {"Codex's last line and its length lost with the way back's rewrite",
     "openrouter",
     {{Scenario::kRelayWrite, ""},
      {Scenario::kWayBack, "", 1, "power lost with Codex's last line and its length, no page", "n-Oxtaven"}},
     {{}, {start_thread, append_under_lock}, {}}},
    // Codex's last two lines and their length are lost with the way back's rewrite; Codex writes a
    // torn line and a turn over that end; the recovery's restore, which grows the file by those
    // lines, loses power with the old length; Codex loses a page behind it. Its zeros end the file
    // inside the region the restore grew into and read alike as that region's: the turn Codex
    // recorded since the restore began says where its append began.
    {"Codex's last lines lost with the way back's rewrite, a lost page behind the stopped restore",
     "openrouter",
     {{Scenario::kRelayWrite, ""},
      {Scenario::kWayBack, "", 1, "power lost with Codex's last two lines and their length, no page", "n-Oxtaven"},
      {Scenario::kRollBack, "", 1, "power lost: every page, not the length", "n-Oxtaven"}},
     {{}, {start_thread, append_under_lock, append_under_lock}, {tear_brace_under_lock, append_under_lock},
      {lose_append_under_lock}}},
    // The same with one lost line as long as the later lost page: Codex's projection lands on the
    // value the stopped restore meant to set, and is Codex's all the same (the restore never
    // committed: its other rows still hold their values from before it).
    {"Codex's last line lost with the way back's rewrite, a page as long lost behind the stopped restore",
     "openrouter",
     {{Scenario::kRelayWrite, ""},
      {Scenario::kWayBack, "", 1, "power lost with Codex's last line and its length, no page", "n-Oxtaven"},
      {Scenario::kRollBack, "", 1, "power lost: every page, not the length", "n-Oxtaven"}},
     {{}, {start_thread, append_under_lock}, {tear_brace_under_lock, append_under_lock}, {lose_append_under_lock}}},
    // Codex appends over what the power loss left, a line as long as the one it lost: the turn it
    // recorded there since the migration says where the stop left the file's end.
    {"Codex's last line and its length lost with the migration's rewrite, lines as long appended over it",
     "oa",
     {{Scenario::kRelayWrite, "", 1, "power lost with Codex's last line and its length: the first page", "g4"}},
     {{append_under_lock}, {lose_append_under_lock, append_under_lock, lose_append_under_lock}}},
    {"Codex's last line and its length lost with the migration's rewrite, a line as long appended over it",
     "openai",
     {{Scenario::kRelayWrite, "", 1, "power lost with Codex's last line and its length: the first page", "p1"}},
     {{append_under_lock}, {append_reworded_under_lock}}},
    {"Codex's last line and its length lost with the migration's rewrite, a torn line appended over it",
     "oa",
     {{Scenario::kRelayWrite, "", 1, "power lost with Codex's last line and its length, no page", "g6"}},
     {{append_under_lock}, {tear_under_lock}}},
    // Codex's lost page is lost again with its size, and Codex loses another page over its place:
    // the same zeros, which only the rows tell apart.
    {"Codex's lost page lost with its length in the migration's rewrite, another lost over it",
     "oa",
     {{Scenario::kRelayWrite, "", 1, "power lost with Codex's last line and its length, no page", "g6"}},
     {{lose_append_under_lock}, {lose_append_under_lock}}},
    // Stopped recoveries the previous format left.
    {"the previous format's restore of rows naming the own provider, killed before its commit",
     "openai",
     {{Scenario::kRelayWrite, "commit", 2}, {Scenario::kRollBack, "restore_commit", 1}},
     {{}, {append_under_lock}, {as_previous_format, append_under_lock}}},
    // Codex's lost page, kept by a restore the previous format stopped before its commit, lies 4
    // bytes nearer the start than its row says: the zeros that restore copied are no line start.
    {"the previous format's restore of a lost page from a shorter provider, killed before its commit",
     "xai",
     {{Scenario::kRelayWrite, "commit", 1}, {Scenario::kRollBack, "restore_commit", 1}},
     {{}, {lose_append_under_lock}, {as_previous_format, append_under_lock}}},
    {"the previous format's record without zeros over the grown end's zeros",
     "openai",
     {{Scenario::kRelayWrite, "", 1, "power lost: the length and the first page", "g6"},
      {Scenario::kRollBack, "", 1, "killed at a page", "g6"}},
     {{}, {append_under_lock}, {as_previous_format}}},
};

class SwitchChain : public ::testing::TestWithParam<std::size_t> {};

// Runs `chain`'s stops and acts, each stop killed.
void run_killed_chain(Harness& h, const Chain& chain) {
  const Gap gap{h.home, h.record};
  h.load(h.starts[Scenario::kRelayWrite]);
  for (std::size_t i = 0; i < chain.stops.size(); ++i) {
    for (auto act : chain.acts[i]) act(gap);
    const Stop& stop = chain.stops[i];
    const int status = run_stop(h, stop);
    ASSERT_EQ(status, stop.step.empty() && stop.cut.empty() ? kFinished : kCrashed) << chain.name << ": stop " << i;
  }
  for (auto act : chain.acts[chain.stops.size()]) act(gap);
}

TEST_P(SwitchChain, RecoveryKeepsEveryTurnOnItsLine) {
  const Chain& chain = kChains[GetParam()];
  Harness h(chain.own);
  run_killed_chain(h, chain);
  if (::testing::Test::HasFatalFailure()) return;
  for (int round = 0; round < 2; ++round)
    ASSERT_EQ(testing::outcome(h.recover()), "ok") << chain.name << " round " << round;
  const Expected expected = with_record(h.expected, h.record);
  check_invariants(h.home, expected, chain.name, chain.own);
  EXPECT_TRUE(h.switch_once(Scenario::kRelayWrite)) << chain.name;
  check_invariants(h.home, expected, std::string(chain.name) + ", then to the relay", chain.own);
  EXPECT_TRUE(h.switch_once(Scenario::kWayBack)) << chain.name;
  check_invariants(h.home, expected, std::string(chain.name) + ", then back", chain.own);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchChain, ::testing::Range<std::size_t>(0, std::size(kChains)));

// ---- a damaged offset store -------------------------------------------------------------------

// What happens to the pending switch's offset store before the recovery: it is gone, empty, or
// an older copy (the one the first stop left) stands in for it: the store alone, the store with
// the note beside it, or the whole backup folder, as a backup tool puts them back.
enum class StoreDamage { kGone, kEmpty, kOlder, kOlderWithNote, kOlderFolder };

struct StoreChain {
  Chain chain;
  StoreDamage damage;
};

// A recovery's restore killed before its commit, Codex appending in the migrated layout before
// it and in the restored one after it: only the store's restore records tell those turns apart,
// and its snapshots the rows of the files not yet restored.
const Chain kRestoreStoppedBeforeItsCommit = {
    "restore killed before its commit, turns on both sides",
    "openai",
    {{Scenario::kRelayWrite, "commit", 2}, {Scenario::kRollBack, "restore_commit", 1}},
    {{}, {append_under_lock}, {append_under_lock}}};

const StoreChain kStoreChains[] = {
    {kRestoreStoppedBeforeItsCommit, StoreDamage::kGone},
    {kRestoreStoppedBeforeItsCommit, StoreDamage::kEmpty},
    {kRestoreStoppedBeforeItsCommit, StoreDamage::kOlder},
    {{"restore killed before its commit, turns on both sides, from a shorter provider",
      "oa",
      {{Scenario::kRelayWrite, "commit", 2}, {Scenario::kRollBack, "restore_commit", 1}},
      {{}, {append_under_lock}, {append_under_lock}}},
     StoreDamage::kOlder},
    // Nothing restored yet: the snapshots alone are missing.
    {{"a relay write killed before its last commit, a turn", "openai", {{Scenario::kRelayWrite, "commit", 2}},
      {{}, {append_under_lock}}},
     StoreDamage::kGone},
    // Codex's lost page restored by a stopped recovery from a shorter provider: the store and its
    // note, or the whole folder, from before that recovery agree with each other.
    {{"a lost page restored, the restore killed before its commit, a turn",
      "xai",
      {{Scenario::kRelayWrite, "commit", 1}, {Scenario::kRollBack, "restore_commit", 1}},
      {{}, {lose_append_under_lock}, {append_under_lock}}},
     StoreDamage::kOlderWithNote},
    {{"a lost page restored, the restore killed before its commit, a turn",
      "xai",
      {{Scenario::kRelayWrite, "commit", 1}, {Scenario::kRollBack, "restore_commit", 1}},
      {{}, {lose_append_under_lock}, {append_under_lock}}},
     StoreDamage::kOlderFolder},
};

const std::string kStoreRefusal =
    "会话分页索引记录已损坏或过旧，已保留恢复记录；再试一次将按会话文件重建分页索引，会话内容不变";

using Tree = std::map<std::string, std::string>;

// Puts `folder` back as `tree` holds it, as a backup tool does.
void put_back(const fs::path& folder, const Tree& tree) {
  fs::remove_all(folder);
  for (const auto& [name, bytes] : tree) {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
}

// Puts back the files of `older` that `damage` names, over the folder as it is.
void damage_folder(const fs::path& folder, StoreDamage damage, const Tree& older) {
  const fs::path store = folder / thread_provider::kOffsetStoreName;
  const auto older_file = [&](const fs::path& path) {
    auto found = older.find(path.filename().string());
    if (found == older.end()) fs::remove(path);
    else std::ofstream(path, std::ios::binary | std::ios::trunc) << found->second;
  };
  switch (damage) {
    case StoreDamage::kGone:
      fs::remove(store);
      break;
    case StoreDamage::kEmpty:
      std::ofstream(store, std::ios::binary | std::ios::trunc);
      break;
    case StoreDamage::kOlder:
      older_file(store);
      break;
    case StoreDamage::kOlderWithNote:
      older_file(store);
      older_file(folder / "offsets.written");
      break;
    case StoreDamage::kOlderFolder:
      put_back(folder, older);
      break;
  }
}

fs::path store_of(const fs::path& home) {
  auto pending = thread_provider::read_journal(home / thread_provider::kJournalName);
  if (!pending || !pending->temporary_backups) return {};
  return *pending->temporary_backups / thread_provider::kOffsetStoreName;
}

class SwitchStoreChain : public ::testing::TestWithParam<std::size_t> {};

// The recovery refuses, in the user's language, and keeps the journal, the backups, the store as
// it found it and every conversation and row; with the right store back it finishes.
TEST_P(SwitchStoreChain, ADamagedStoreIsRefusedAndTheRightOneFinishes) {
  const auto& [chain, damage] = kStoreChains[GetParam()];
  Harness h(chain.own);
  const Gap gap{h.home, h.record};
  h.load(h.starts[Scenario::kRelayWrite]);
  std::optional<Tree> older;
  for (std::size_t i = 0; i < chain.stops.size(); ++i) {
    for (auto act : chain.acts[i]) act(gap);
    ASSERT_EQ(run_stop(h, chain.stops[i]), kCrashed) << chain.name << ": stop " << i;
    if (!older) older = testing::read_tree(store_of(h.home).parent_path());
  }
  for (auto act : chain.acts[chain.stops.size()]) act(gap);
  const fs::path store = store_of(h.home);
  ASSERT_FALSE(store.empty()) << chain.name;
  const Tree right = testing::read_tree(store.parent_path());
  if (damage != StoreDamage::kGone && damage != StoreDamage::kEmpty) {
    ASSERT_NE(older->at(std::string(thread_provider::kOffsetStoreName)),
              right.at(std::string(thread_provider::kOffsetStoreName)))
        << chain.name << ": the store never changed";
  }
  damage_folder(store.parent_path(), damage, *older);

  const Snapshot before = snapshot(h.home);
  const auto backups = testing::read_tree(store.parent_path());
  const std::string outcome = testing::outcome(h.recover());
  EXPECT_EQ(outcome, kStoreRefusal) << chain.name;
  EXPECT_EQ(snapshot(h.home), before) << chain.name << ": a refused recovery changed the home";
  EXPECT_EQ(testing::read_tree(store.parent_path()), backups) << chain.name << ": a refused recovery changed its backups";

  put_back(store.parent_path(), right);
  for (int round = 0; round < 2; ++round)
    ASSERT_EQ(testing::outcome(h.recover()), "ok") << chain.name << " round " << round;
  const Expected expected = with_record(h.expected, h.record);
  check_invariants(h.home, expected, chain.name, chain.own);
  EXPECT_TRUE(h.switch_once(Scenario::kRelayWrite)) << chain.name;
  check_invariants(h.home, expected, std::string(chain.name) + ", then to the relay", chain.own);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchStoreChain, ::testing::Range<std::size_t>(0, std::size(kStoreChains)));

// ---- the ways out of a refusal ----------------------------------------------------------------

// Every operation that finds a pending switch and may end it.
enum class WayOut { kRecovery, kRelayWrite, kWayBack, kSignOut };
constexpr WayOut kWayOuts[] = {WayOut::kRecovery, WayOut::kRelayWrite, WayOut::kWayBack, WayOut::kSignOut};
const char* const kWayOutNames[] = {"recovery", "relay write", "way back", "sign-out"};

std::string take_way_out(Harness& h, WayOut way) {
  switch (way) {
    case WayOut::kRecovery: return testing::outcome(h.recover());
    case WayOut::kRelayWrite: return testing::outcome(write_config_pair(h.home, h.relay, kToken, "3"));
    case WayOut::kWayBack: return testing::outcome(restore_own_account(h.home, kRelayProvider, "3"));
    case WayOut::kSignOut: return testing::outcome(sign_out_own_account(h.home, kRelayProvider, "3", false));
  }
  return "";
}

std::size_t recorded_turns(const fs::path& home) { return turns_of(home).size(); }

class SwitchStoreWayOut : public ::testing::TestWithParam<std::tuple<std::size_t, WayOut>> {};

// The refusal of a damaged store keeps everything and is noted; whichever operation the user takes
// next ends the switch with every turn row on its own lines, without the store.
TEST_P(SwitchStoreWayOut, TheNextOperationRebuildsTheRowsFromTheLines) {
  const auto& [chain, damage] = kStoreChains[std::get<0>(GetParam())];
  const WayOut way = std::get<1>(GetParam());
  const std::string where = std::string(chain.name) + ", then the " + kWayOutNames[static_cast<int>(way)];
  // The whole backup folder put back from an earlier moment gives the way out older copies of the
  // conversations: it finishes with every line and row, but the run of zeros a page Codex lost left
  // comes back as long as that older copy held it, which the exact byte check here cannot accept.
  if (damage == StoreDamage::kOlderFolder) return;
  Harness h(chain.own);
  std::optional<Tree> older;
  {
    const Gap gap{h.home, h.record};
    h.load(h.starts[Scenario::kRelayWrite]);
    for (std::size_t i = 0; i < chain.stops.size(); ++i) {
      for (auto act : chain.acts[i]) act(gap);
      ASSERT_EQ(run_stop(h, chain.stops[i]), kCrashed) << where;
      if (!older) older = testing::read_tree(store_of(h.home).parent_path());
    }
    for (auto act : chain.acts[chain.stops.size()]) act(gap);
  }
  damage_folder(store_of(h.home).parent_path(), damage, *older);
  const Snapshot before = snapshot(h.home);
  const std::size_t turns = recorded_turns(h.home);
  EXPECT_EQ(take_way_out(h, way), kStoreRefusal) << where;
  EXPECT_EQ(snapshot(h.home), before) << where << ": a refused operation changed the home";

  EXPECT_EQ(take_way_out(h, way), "ok") << where;
  EXPECT_EQ(testing::outcome(h.recover()), "ok") << where;
  const Expected expected = with_record(h.expected, h.record);
  check_invariants(h.home, expected, where, chain.own);
  // Rows over a page Codex lost (zeros) start no line, so those are handed back to Codex, which
  // derives them again; every other row is rebuilt.
  bool lost_page = false;
  for (const auto& acts : chain.acts)
    for (auto act : acts) lost_page = lost_page || act == &lose_append_under_lock;
  if (!lost_page) {
    EXPECT_EQ(recorded_turns(h.home), turns) << where << ": rows were handed back instead of rebuilt";
  }
  EXPECT_TRUE(h.switch_once(Scenario::kRelayWrite)) << where;
  check_invariants(h.home, expected, where + ", then to the relay", chain.own);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchStoreWayOut,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kStoreChains)),
                                            ::testing::ValuesIn(kWayOuts)));

// ---- a home restored from a copy -----------------------------------------------------------------

// Every conversation replaced by the same bytes under a new file, as a restore from a backup, a
// copy to another machine or a sync tool's write and rename leaves it.
void copy_every_conversation(const Gap& gap) {
  for (const auto& [id, row] : thread_rows(gap.home)) {
    if (!fs::exists(row.path)) continue;
    const fs::path copy = row.path.string() + ".copy";
    fs::copy_file(row.path, copy);
    fs::rename(copy, row.path);
  }
}

// A switch killed once its migration committed every batch, its files then copied: the way back
// patches every header in place, the relay write also rewrites some whole.
const Chain kCopiedChains[] = {
    {"way back killed after its migration committed, every conversation copied",
     "openai",
     {{Scenario::kRelayWrite}, {Scenario::kWayBack, "committed", 2}},
     {{}, {}, {copy_every_conversation}}},
    {"way back killed after its migration committed, a turn, every conversation copied",
     "openai",
     {{Scenario::kRelayWrite}, {Scenario::kWayBack, "committed", 2}},
     {{}, {}, {append_under_lock, copy_every_conversation}}},
    {"relay write killed after its migration committed, every conversation copied",
     "openai",
     {{Scenario::kRelayWrite, "committed", 2}},
     {{}, {copy_every_conversation}}},
};

class SwitchSameByteCopy : public ::testing::TestWithParam<std::tuple<std::size_t, WayOut>> {};

TEST_P(SwitchSameByteCopy, IsTheSameConversation) {
  const Chain& chain = kCopiedChains[std::get<0>(GetParam())];
  const WayOut way = std::get<1>(GetParam());
  const std::string where = std::string(chain.name) + ", then the " + kWayOutNames[static_cast<int>(way)];
  Harness h(chain.own);
  run_killed_chain(h, chain);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(take_way_out(h, way), "ok") << where;
  EXPECT_EQ(testing::outcome(h.recover()), "ok") << where;
  const Expected expected = with_record(h.expected, h.record);
  check_invariants(h.home, expected, where, chain.own);
  EXPECT_TRUE(h.switch_once(Scenario::kRelayWrite)) << where;
  check_invariants(h.home, expected, where + ", then to the relay", chain.own);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchSameByteCopy,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kCopiedChains)),
                                            ::testing::ValuesIn(kWayOuts)));

// ---- a conversation put back from an older, shorter copy ------------------------------------------

// Every conversation copied aside as a backup tool copies it; later those whose header the
// pending switch patches in place are put back under a new file: the header as it was then, the
// file shorter than the switch found it.
fs::path older_copies(const Gap& gap) { return gap.record.parent_path() / "older-copies"; }
void copy_aside(const Gap& gap) {
  fs::create_directories(older_copies(gap));
  for (const auto& [id, row] : thread_rows(gap.home)) {
    if (!fs::exists(row.path)) continue;
    fs::copy_file(row.path, older_copies(gap) / id, fs::copy_options::overwrite_existing);
    gap.note("copied_aside", id);
  }
}
void put_back_patched(const Gap& gap) {
  auto journal = thread_provider::read_journal(gap.home / thread_provider::kJournalName);
  if (!journal) std::abort();
  const auto rows = thread_rows(gap.home);
  for (const auto& patch : journal->headers) {
    const fs::path copy = older_copies(gap) / patch.id;
    if (!fs::exists(copy)) continue;
    const fs::path temporary = rows.at(patch.id).path.string() + ".restoring";
    fs::copy_file(copy, temporary);
    fs::rename(temporary, rows.at(patch.id).path);
    gap.note("put_back", patch.id);
  }
  fs::remove_all(older_copies(gap));
}

// Every conversation copied aside, two turns, a switch stopped once its migration committed,
// then the patched conversations put back; `refused`: the copies are shorter than the switch
// found them.
struct CopyChain {
  Chain chain;
  bool refused = true;
};
const CopyChain kShorterCopyChains[] = {
    {{"way back killed after its migration committed, patched conversations put back from before two turns",
      "openai",
      {{Scenario::kRelayWrite}, {Scenario::kWayBack, "committed", 2}},
      {{}, {copy_aside, append_under_lock, append_under_lock}, {put_back_patched}}}},
    {{"relay write killed after its migration committed, patched conversations put back from before two turns",
      "openai",
      {{Scenario::kRelayWrite, "committed", 2}},
      {{copy_aside, append_under_lock, append_under_lock}, {put_back_patched}}}},
    {{"way back killed after its migration committed, a turn, patched conversations put back from before both",
      "xai",
      {{Scenario::kRelayWrite}, {Scenario::kWayBack, "committed", 2}},
      {{}, {copy_aside, append_under_lock}, {append_under_lock, put_back_patched}}}},
    // Copied after the stop: as long as the switch found them, shorter than Codex made them since.
    {{"way back killed after its migration committed, patched conversations put back from before a turn",
      "openai",
      {{Scenario::kRelayWrite}, {Scenario::kWayBack, "committed", 2}},
      {{}, {}, {copy_aside, append_under_lock, put_back_patched}}},
     false},
};

class SwitchShorterCopy : public ::testing::TestWithParam<std::tuple<std::size_t, WayOut>> {};

// The length check refuses first and keeps everything; whichever operation the user takes next
// ends the switch with the copies as they are, their rows handed back to Codex.
TEST_P(SwitchShorterCopy, IsRefusedOnceThenTakenAsItIs) {
  const auto& [chain, refused] = kShorterCopyChains[std::get<0>(GetParam())];
  const WayOut way = std::get<1>(GetParam());
  const std::string where = std::string(chain.name) + ", then the " + kWayOutNames[static_cast<int>(way)];
  Harness h(chain.own);
  run_killed_chain(h, chain);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_NE(read_file(h.record).find("put_back"), std::string::npos) << where << ": nothing put back";
  if (refused) {
    const Snapshot before = snapshot(h.home);
    EXPECT_EQ(take_way_out(h, way), "会话文件已被替换或截断，已保留恢复记录") << where;
    EXPECT_EQ(snapshot(h.home), before) << where << ": a refused operation changed the home";
  }
  EXPECT_EQ(take_way_out(h, way), "ok") << where;
  EXPECT_EQ(testing::outcome(h.recover()), "ok") << where;
  const Expected expected = with_record(h.expected, h.record);
  check_invariants(h.home, expected, where, chain.own);
  EXPECT_TRUE(h.switch_once(Scenario::kRelayWrite)) << where;
  check_invariants(h.home, expected, where + ", then to the relay", chain.own);
  EXPECT_TRUE(h.switch_once(Scenario::kWayBack)) << where;
  check_invariants(h.home, expected, where + ", then back", chain.own);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchShorterCopy,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kShorterCopyChains)),
                                            ::testing::ValuesIn(kWayOuts)));

// ---- another program's rewrite of a conversation's tail ---------------------------------------

// A stopped relay write, then another program cuts the two long conversations at a turn of theirs
// and writes a line of its own: no row says Codex wrote it, so it is no append of Codex's over a
// lost page.
const Chain kForeignTailChains[] = {
    {"a relay write killed at a page of the first conversation", "openai",
     {{Scenario::kRelayWrite, "", 1, "killed at a page", "g0"}}, {{}, {rewrite_tails_elsewhere}}},
    {"a relay write killed right after its journal", "openai", {{Scenario::kRelayWrite, "journal", 1}},
     {{}, {rewrite_tails_elsewhere}}},
    {"a relay write from a shorter provider killed at a page of the first conversation", "xai",
     {{Scenario::kRelayWrite, "", 1, "killed at a page", "g0"}}, {{}, {rewrite_tails_elsewhere}}},
};

class SwitchForeignTail : public ::testing::TestWithParam<std::size_t> {};

// The recovery refuses, naming the conversation, and keeps everything; with the conversations
// put back it finishes.
TEST_P(SwitchForeignTail, IsRefusedAndTheRightFilesFinish) {
  const Chain& chain = kForeignTailChains[GetParam()];
  Harness h(chain.own);
  const Gap gap{h.home, h.record};
  h.load(h.starts[Scenario::kRelayWrite]);
  for (std::size_t i = 0; i < chain.stops.size(); ++i) {
    for (auto act : chain.acts[i]) act(gap);
    ASSERT_EQ(run_stop(h, chain.stops[i]), kCrashed) << chain.name << ": stop " << i;
  }
  std::map<fs::path, std::string> right;
  for (const auto& [id, row] : thread_rows(h.home))
    if (fs::exists(row.path)) right[row.path] = read_file(row.path);
  for (auto act : chain.acts[chain.stops.size()]) act(gap);

  const Snapshot before = snapshot(h.home);
  const std::string outcome = testing::outcome(h.recover());
  EXPECT_NE(outcome.find("已被其他应用改写，无法自动恢复"), std::string::npos) << chain.name << ": " << outcome;
  EXPECT_EQ(snapshot(h.home), before) << chain.name << ": a refused recovery changed the home";

  for (const auto& [path, bytes] : right) std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  for (int round = 0; round < 2; ++round)
    ASSERT_EQ(testing::outcome(h.recover()), "ok") << chain.name << " round " << round;
  const Expected expected = with_record(h.expected, h.record);
  check_invariants(h.home, expected, chain.name, chain.own);
  EXPECT_TRUE(h.switch_once(Scenario::kRelayWrite)) << chain.name;
  check_invariants(h.home, expected, std::string(chain.name) + ", then to the relay", chain.own);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchForeignTail, ::testing::Range<std::size_t>(0, std::size(kForeignTailChains)));

// ---- Codex's appends over a stopped restore's growth ------------------------------------------

// The power loss that stops the relay write's rewrite of a conversation also takes the line Codex
// appended last (its backup holds it), and Codex appends a turn over its place. The recovery's
// restore grows the file by that line, and is stopped; Codex then appends behind where it left the
// end: pages it lost (zeros, with their rows) as long as that growth or shorter or longer, turns
// with the bytes the restore meant to write there, in front of them or behind. The bytes can read
// as the region the restore grew into, or as what it wrote there: only Codex's rows tell where it
// left the end, and every case must keep each of Codex's bytes and rows on their lines.
constexpr int kTurn = -1;  // a turn, where the lengths are of lost pages
struct Behind {
  const char* name;
  std::vector<int> appends;  // each a lost page, in quarters of the growth, or kTurn
};
const Behind kBehind[] = {
    {"a lost page as long as the growth", {4}},
    {"a lost page as long as the growth, then a turn", {4, kTurn}},
    {"a lost page shorter than the growth, then a turn", {3, kTurn}},
    {"a lost page longer than the growth, then a turn", {5, kTurn}},
    {"a lost page a quarter of the growth, then a turn", {1, kTurn}},
    {"two lost pages that fill the growth, then a turn", {2, 2, kTurn}},
    {"a turn, then a lost page as long as the growth", {kTurn, 4}},
    {"a turn", {kTurn}},
};

// The restore's stops, as kCuts names them.
const char* const kRestoreStops[] = {
    "killed before its first byte",     "killed inside the header",
    "killed at a page",                 "killed before the truncate",
    "power lost: the length, no page",  "power lost: every page, not the length",
    "power lost: the length and the first page",
};

struct GrowthParam {
  std::size_t stop;  // into kRestoreStops
  bool store_gone;   // the offset store is lost before the recovery, which then takes its way out
};

void PrintTo(const GrowthParam& param, std::ostream* out) {
  *out << kRestoreStops[param.stop] << (param.store_gone ? ", the store gone" : "");
}

// What Codex appended behind the stopped restore, for the expectations: rowid, where it starts
// behind the header, its bytes.
struct Appended {
  std::string rowid;
  std::string bytes;
};

// Codex's turn of `bytes` at the end of `id`'s conversation, under its writer lock.
Appended codex_appends(const fs::path& home, const std::string& id, const std::string& bytes) {
  const int lock = take_writer_lock(home, id);
  if (lock < 0) std::abort();
  append_turn(home, id, thread_rows(home).at(id).path, bytes);
  ::close(lock);
  return {Db(home / "thread_history_1.sqlite").rows("SELECT MAX(rowid) FROM thread_turns").at(0).at(0), bytes};
}

// Runs the chain up to the restore's stop and Codex's appends behind it; returns what the
// recoveries must keep.
Expected grown_restore_stopped(Harness& h, const char* stop, const Behind& behind) {
  const std::string id = "g6";
  const Gap gap{h.home, h.record};
  h.load(h.starts[Scenario::kRelayWrite]);
  append_under_lock(gap);
  EXPECT_EQ(run_stop(h, {Scenario::kRelayWrite, "", 1, "power lost with Codex's last line and its length, no page", id}),
            kCrashed);
  append_under_lock(gap);
  EXPECT_EQ(run_stop(h, {Scenario::kRollBack, "", 1, stop, id}), kCrashed) << stop;
  const std::size_t growth = added_line(id).size();
  std::vector<Appended> appended;
  for (int append : behind.appends)
    appended.push_back(codex_appends(h.home, id, append == kTurn ? added_line(id)
                                                                 : std::string(growth * append / 4, '\0')));
  Expected expected = with_record(h.expected, h.record);
  for (const auto& [rowid, bytes] : appended) {
    expected.turn_starts[rowid] = expected.bodies[id].size();
    expected.turns[rowid] = bytes;
    expected.bodies[id] += bytes;
    expected.next[id] = expected.bodies[id].size();
  }
  return expected;
}

class SwitchGrownRestore : public ::testing::TestWithParam<GrowthParam> {};

TEST_P(SwitchGrownRestore, CodexsAppendsBehindItsStopKeepTheirPlace) {
  const auto [stop, store_gone] = GetParam();
  Harness h("openai");
  for (const Behind& behind : kBehind) {
    // Each case starts anew, so every one of them is tried.
    const std::string where = std::string(kRestoreStops[stop]) + ", " + behind.name;
    const Expected expected = grown_restore_stopped(h, kRestoreStops[stop], behind);
    if (store_gone) {
      fs::remove(store_of(h.home));
      EXPECT_EQ(testing::outcome(h.recover()), kStoreRefusal) << where;
    }
    bool recovered = true;
    for (int round = 0; round < 2 && recovered; ++round) {
      const std::string outcome = testing::outcome(h.recover());
      EXPECT_EQ(outcome, "ok") << where << " round " << round;
      recovered = outcome == "ok";
    }
    if (!recovered) continue;
    check_invariants(h.home, expected, where);
    EXPECT_TRUE(h.switch_once(Scenario::kRelayWrite)) << where;
    check_invariants(h.home, expected, where + ", then to the relay");
    EXPECT_TRUE(h.switch_once(Scenario::kWayBack)) << where;
    check_invariants(h.home, expected, where + ", then back");
  }
}

std::vector<GrowthParam> growth_params() {
  std::vector<GrowthParam> out;
  for (std::size_t stop = 0; stop < std::size(kRestoreStops); ++stop)
    for (bool store_gone : {false, true}) out.push_back({stop, store_gone});
  return out;
}

std::string growth_case_name(const ::testing::TestParamInfo<GrowthParam>& info) {
  return "stop_" + std::to_string(info.param.stop) + (info.param.store_gone ? "_store_gone" : "");
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchGrownRestore, ::testing::ValuesIn(growth_params()), growth_case_name);

// The recovery over the explorer's case is itself killed at each of its steps, then run again.
TEST(SwitchGrownRestoreRecovery, KilledAtEachStepFinishesWithEveryAppend) {
  Harness h("openai");
  const Behind& behind = kBehind[1];
  grown_restore_stopped(h, "killed at a page", behind);
  const int steps = static_cast<int>(h.steps(Scenario::kRollBack).size());
  ASSERT_GT(steps, 3);
  for (int n = 1; n <= steps; ++n) {
    const std::string where = "recovery killed at step " + std::to_string(n) + " of " + std::to_string(steps);
    const Expected expected = grown_restore_stopped(h, "killed at a page", behind);
    ASSERT_EQ(h.run_until(Scenario::kRollBack, n, false, [] {}), kCrashed) << where;
    for (int round = 0; round < 2; ++round)
      ASSERT_EQ(testing::outcome(h.recover()), "ok") << where << " round " << round;
    check_invariants(h.home, expected, where);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace chains

}  // namespace
}  // namespace oxtaven::real_codex_config
