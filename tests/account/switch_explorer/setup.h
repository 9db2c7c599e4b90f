// The homes each own provider's chains start from, and how many steps, rewrites and batches
// each run takes from them: the range the stops are drawn from.
#pragma once

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "account/descriptor_room.h"
#include "account/switch_harness.h"
#include "account/switch_explorer/codex.h"
#include "account/switch_explorer/model.h"

namespace oxtaven::switch_crash {

// ---- the harness of each own provider ---------------------------------------------------------

// The template gains turns whose last line ends in an empty object, in a conversation the
// migration rewrites and in one whose header it patches.
inline void end_in_empty_objects(const fs::path& home) {
  Model scratch;
  Codex codex{home, scratch};
  const auto rows = thread_rows(home);
  for (const char* id : {"g0", "g2", "p1"}) {
    codex.lines = 2;  // the next line is one that ends in "{}}"
    codex.turn(id, rows.at(id).path, false);
  }
}

struct Setup {
  std::shared_ptr<Harness> harness;
  std::map<Scenario, Model> models;  // of the own and of the relay start
  // How many steps and rewrites each run takes from its start (the recovery after a relay write
  // killed before its last commit): the range the stops are drawn from.
  std::map<Scenario, int> steps, rewrites;
  // How many batches' rows each run commits: the stops between batches.
  std::map<Scenario, std::uint64_t> batch_ends;
};

inline bool is_batch_end(std::string_view step) { return step == "committed" || step == "restore_committed"; }

// `app_batch`: every thread in one batch of writer locks, as the app runs; otherwise the room of
// two small batches.
inline Setup& setup_for(const std::string& own, bool app_batch) {
  static std::map<std::pair<std::string, bool>, Setup> setups;
  DescriptorRoom::instance().fill(!app_batch);
  Setup& setup = setups[{own, app_batch}];
  if (setup.harness) return setup;
  // Both batch sizes start from the same homes; only the steps of their runs differ.
  const auto other = setups.find({own, !app_batch});
  setup.harness = other != setups.end() && other->second.harness
                      ? other->second.harness
                      : std::make_shared<Harness>(own, end_in_empty_objects, true);
  Harness& h = *setup.harness;
  const auto measure = [&](Scenario scenario) {
    const auto names = h.steps(scenario);
    setup.batch_ends[scenario] = static_cast<std::uint64_t>(std::count_if(names.begin(), names.end(), is_batch_end));
    setup.steps[scenario] = static_cast<int>(names.size());
    setup.rewrites[scenario] = static_cast<int>(std::count_if(
        names.begin(), names.end(), [](const std::string& n) { return n == "rewrite" || n == "restore_file"; }));
    return names;
  };
  for (Scenario start : {Scenario::kRelayWrite, Scenario::kWayBack}) {
    h.load(h.starts[start]);
    setup.models[start] = model_of(h.home);
  }
  h.load(h.starts[Scenario::kRelayWrite]);
  const auto relay_names = measure(Scenario::kRelayWrite);
  h.load(h.starts[Scenario::kWayBack]);
  measure(Scenario::kWayBack);
  int last_commit = 0;
  for (std::size_t i = 0; i < relay_names.size(); ++i)
    if (relay_names[i] == "commit") last_commit = static_cast<int>(i) + 1;
  h.load(h.starts[Scenario::kRelayWrite]);
  EXPECT_EQ(h.run_until(Scenario::kRelayWrite, last_commit, false, [] {}), kCrashed);
  measure(Scenario::kRollBack);
  std::cout << "own provider " << own << ", batches of " << thread_provider::lock_batch_size().value_or(0)
            << " threads: steps (rewrites) of the relay write "
            << setup.steps[Scenario::kRelayWrite] << " (" << setup.rewrites[Scenario::kRelayWrite] << "), the way back "
            << setup.steps[Scenario::kWayBack] << " (" << setup.rewrites[Scenario::kWayBack] << "), the recovery "
            << setup.steps[Scenario::kRollBack] << " (" << setup.rewrites[Scenario::kRollBack] << ")" << std::endl;
  return setup;
}

}  // namespace oxtaven::switch_crash
