// One chain: its draws, the stops with Codex acting between them, what other programs do, then
// the recoveries, a switch each way and the invariants after each.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "account/switch_harness.h"
#include "account/switch_explorer/codex.h"
#include "account/switch_explorer/draws.h"
#include "account/switch_explorer/forks.h"
#include "account/switch_explorer/model.h"
#include "account/switch_explorer/offset_store.h"
#include "account/switch_explorer/other_programs.h"
#include "account/switch_explorer/reverts.h"
#include "account/switch_explorer/setup.h"
#include "account/switch_explorer/shapes.h"
#include "account/switch_explorer/stops.h"
#include "support/explorer_settings.h"
#include "support/result_text.h"

namespace oxtaven::switch_crash {

// Own providers shorter than the relay's name, as long, and longer: the migration's rewrites
// grow, keep or shrink the header each way.
inline const std::vector<std::string> kOwnProviders = {"oa", "xai", "openai", "mistral", "openrouter"};

// ---- one chain --------------------------------------------------------------------------------

inline std::string switch_outcome(Harness& h, Scenario scenario) {
  if (scenario == Scenario::kWayBack) return testing::outcome(restore_own_account(h.home, kRelayProvider, "2"));
  return testing::outcome(write_config_pair(h.home, h.relay, kToken, "1"));
}

// How many chains ran at the app's batch size, for the summary.
inline int g_app_batch = 0;

// Runs chain `index` of `seed`; the story of what it did goes to `story` as it goes.
// `reverts`: whether the chain may hold a reverted conversation, `users` whether it draws the
// switches users make (chains found before the explorer drew them replay without).
// `shapes`: whether it draws the shapes Codex writes beyond those (a revert to before the first
// turn, forks, rows set from an older file, deleted conversations, second files of one name).
// `later_forks`: whether Codex also forks between the stops, a switch pending or not; `live_forks`
// whether it also forks while a run is under way.
inline void run_chain(std::uint64_t seed, std::uint64_t index, std::ostream& story, bool reverts = true,
                      bool users = true, bool shapes = true, bool later_forks = true, bool live_forks = true) {
  const int before = testing::failures();
  Rng rng = stream(seed, index, std::nullopt);
  // Draws added after the others come from streams of their own, so every chain draws what it
  // drew before they were added.
  Rng later = stream(seed, index, 1u), revert_rng = stream(seed, index, 4u), users_rng = stream(seed, index, 5u);
  Rng shapes_rng = stream(seed, index, 6u), forks_rng = stream(seed, index, 7u), live_rng = stream(seed, index, 8u);
  UserDraws draws = users ? draw_users(users_rng) : UserDraws{};
  if (shapes) draws.no_base = chance(shapes_rng, 0.35);
  const std::string own = pick(rng, kOwnProviders);
  Setup& setup = setup_for(own, draws.app_batch);
  g_app_batch += draws.app_batch;
  Harness& h = *setup.harness;
  const Scenario start = chance(rng, 0.7) ? Scenario::kRelayWrite : Scenario::kWayBack;
  h.load(h.starts[start]);
  Model model = setup.models.at(start);
  Codex codex{h.home, model};
  testing::learn_base_ends(h.home, model.bases);
  // Codex's forks between the stops, and the offsets every history base names after each step.
  const auto codex_forks = [&] {
    if (later_forks && chance(forks_rng, 0.4)) fork_now(forks_rng, codex, model, own, story);
    check_base_offsets(h.home, model, "after Codex acted");
  };
  const int stops = 1 + static_cast<int>(below(rng, 4));
  story << "own provider " << own << ", from the " << (start == Scenario::kRelayWrite ? "own" : "relay") << " setup, "
        << stops << " stop(s)" << (draws.app_batch ? ", every thread in one batch" : "") << "\n";
  OlderStores older;
  OlderFolders older_folders;
  if (reverts) revert_a_conversation_sometimes(revert_rng, h.home, own, draws, model, story);
  g_no_base += model.dropped.contains(kReverted);
  if (draws.revert_again_at_once) revert_again(users_rng, h.home, own, model, story);
  if (shapes) fork_a_conversation_sometimes(shapes_rng, h.home, model, story);
  SecondFiles second_files;
  OlderCopies copies;
  for (int i = 0; i < stops; ++i) {
    codex.act(rng, story);
    if (shapes) codex_shapes(shapes_rng, codex, model, second_files, story);
    if (chance(users_rng, draws.revert_again)) revert_again(users_rng, h.home, own, model, story);
    codex_forks();
    copy_conversations_aside(later, h.home, model, copies);
    Stop stop = draw_stop(rng, setup, h.home, codex.started);
    at_a_batch_end(users_rng, draws.between_batches, setup, stop);
    const LiveFork live = live_forks ? draw_live_fork(live_rng, setup, stop.run) : LiveFork{};
    const fs::path live_note = h.root / "live-fork";
    fs::remove(live_note);
    story << "stop " << i + 1 << ": " << describe(stop) << "\n    "
          << run_stop(h, stop, codex.cut, codex.fresh, live, &model, own, live_note) << "\n";
    take_live_fork(h.home, live_note, model, story);
    codex.fresh.clear();
    check_base_offsets(h.home, model, "after stop " + std::to_string(i + 1));
    remember_store(h.home, older);
    remember_folder(h.home, older_folders);
  }
  codex.act(rng, story);
  if (shapes) codex_shapes(shapes_rng, codex, model, second_files, story);
  if (chance(users_rng, draws.revert_again)) revert_again(users_rng, h.home, own, model, story);
  codex_forks();
  copy_conversations_sometimes(rng, h.home, story);
  put_back_older_copies(later, h, model, copies, story);
  if (testing::failures() != before) return;
  damage_store(rng, h, older, story);
  take_a_way_out(rng, h, story);
  if (testing::failures() != before) return;
  put_back_older_backups(rng, h, older_folders, story);
  if (testing::failures() != before) return;
  rewrite_tail_elsewhere_sometimes(rng, h, setup.models.at(start), story);
  if (testing::failures() != before) return;
  Expected expected = model.expected();
  expected.copies = second_files;
  for (int round = 0; round < 2; ++round) {
    std::string outcome = testing::outcome(h.recover());
    story << "recovery " << round + 1 << ": " << outcome << "\n";
    while (move_second_file_away(outcome, expected.copies, story)) {
      outcome = testing::outcome(h.recover());
      story << "recovery " << round + 1 << " again: " << outcome << "\n";
    }
    ASSERT_EQ(outcome, "ok") << "recovery " << round + 1;
  }
  check_invariants(h.home, expected, "after the recoveries", own);
  check_base_offsets(h.home, model, "after the recoveries");
  if (testing::failures() != before) return;
  const bool at_relay = config_provider(h.home) == kRelayProvider;
  for (Scenario scenario : at_relay ? std::vector{Scenario::kWayBack, Scenario::kRelayWrite}
                                    : std::vector{Scenario::kRelayWrite, Scenario::kWayBack}) {
    std::string outcome = switch_outcome(h, scenario);
    story << kScenarioNames[static_cast<int>(scenario)] << ": " << outcome << "\n";
    while (move_second_file_away(outcome, expected.copies, story)) {
      outcome = switch_outcome(h, scenario);
      story << kScenarioNames[static_cast<int>(scenario)] << " again: " << outcome << "\n";
    }
    EXPECT_EQ(outcome, "ok") << kScenarioNames[static_cast<int>(scenario)];
    check_invariants(h.home, expected, std::string("after the ") + kScenarioNames[static_cast<int>(scenario)], own);
    check_base_offsets(h.home, model, std::string("after the ") + kScenarioNames[static_cast<int>(scenario)]);
  }
}

}  // namespace oxtaven::switch_crash
