// The pending switch's offset store damaged, or put back with its folder from after an earlier
// stop: the recovery must refuse what it cannot trust and keep everything, and the ways out of a
// refusal must end the switch.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

#include "account/switch_harness.h"
#include "account/switch_explorer/draws.h"
#include "account/switch_explorer/pending_switch.h"
#include "support/result_text.h"

namespace oxtaven::switch_crash {

// ---- the offset store -------------------------------------------------------------------------

// What may have happened to the pending switch's offset store before the recovery: it is gone,
// empty, or an older copy of it (as the stop that first left it had it) stands in for it.
enum class StoreDamage { kGone, kEmpty, kOlder };
const char* const kDamageNames[] = {"gone", "empty", "replaced by an older copy"};

// The first content each store had after a stop, by its path.
using OlderStores = std::map<fs::path, std::string>;
inline void remember_store(const fs::path& home, OlderStores& older) {
  const fs::path store = needed_store(home);
  if (!store.empty() && fs::exists(store) && !older.contains(store)) older[store] = read_file(store);
}

// Whether every file of `before` (a folder's files by name) is still there with the same bytes.
inline bool all_kept(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& now) {
  for (const auto& [name, bytes] : before)
    if (!now.contains(name) || now.at(name) != bytes) return false;
  return true;
}

inline const std::string kStoreRefusal =
    "会话分页索引记录已损坏或过旧，已保留恢复记录；再试一次将按会话文件重建分页索引，会话内容不变";

// ---- the ways out of a refusal ------------------------------------------------------------------

// Half the refused stores stay damaged: the user takes one of the program's ways out instead of
// putting the right store back.
inline bool leave_store_damaged(Rng& rng, std::ostream& story) {
  if (!chance(rng, 0.5)) return false;
  story << "the store stays damaged\n";
  return true;
}

// The operation the user takes after a refusal that stays: each must end the pending switch.
inline void take_a_way_out(Rng& rng, Harness& h, std::ostream& story) {
  if (!fs::exists(h.home / thread_provider::kJournalName)) return;
  auto journal = thread_provider::read_journal(h.home / thread_provider::kJournalName);
  if (!journal || !journal->rebuild_offsets) return;
  static const char* const kNames[] = {"recovery", "relay write", "way back", "sign-out"};
  const auto way = below(rng, 4);
  std::string outcome;
  if (way == 0) outcome = testing::outcome(h.recover());
  if (way == 1) outcome = testing::outcome(write_config_pair(h.home, h.relay, kToken, "3"));
  if (way == 2) outcome = testing::outcome(restore_own_account(h.home, kRelayProvider, "3"));
  if (way == 3) outcome = testing::outcome(real_codex_config::sign_out_own_account(h.home, kRelayProvider, "3", false));
  story << "way out, the " << kNames[way] << ": " << outcome << "\n";
  EXPECT_EQ(outcome, "ok") << "the " << kNames[way] << " after a refused store";
  EXPECT_FALSE(fs::exists(h.home / thread_provider::kJournalName)) << "the " << kNames[way] << " left the switch pending";
}

// How many chains damaged a store, and how many of those recoveries refused it, for the summary.
inline int g_damaged = 0, g_refused = 0;

// Damages the store the recovery needs, sometimes. A store gone or empty must be refused; an older
// copy must be refused unless it holds everything the recovery needs (then the recovery's usual
// checks hold). A refused recovery keeps the journal, every backup, the store as it found it and
// every conversation and row; the right store back, the chain goes on to its recoveries.
inline void damage_store(Rng& rng, Harness& h, const OlderStores& older, std::ostream& story) {
  const fs::path store = needed_store(h.home);
  if (store.empty() || !fs::exists(store) || !chance(rng, 0.25)) return;
  const std::string right = read_file(store);
  auto damage = static_cast<StoreDamage>(below(rng, 3));
  if (damage == StoreDamage::kOlder && (!older.contains(store) || older.at(store) == right)) damage = StoreDamage::kGone;
  if (damage == StoreDamage::kGone) fs::remove(store);
  else std::ofstream(store, std::ios::binary | std::ios::trunc) << (damage == StoreDamage::kEmpty ? "" : older.at(store));
  story << "the offset store: " << kDamageNames[static_cast<int>(damage)] << "\n";
  ++g_damaged;

  const Snapshot before = snapshot(h.home);
  const auto backups = testing::read_tree(store.parent_path());
  const std::string outcome = testing::outcome(h.recover());
  story << "recovery over it: " << outcome << "\n";
  const bool refused = outcome == kStoreRefusal;
  if (damage != StoreDamage::kOlder || outcome != "ok") {
    EXPECT_TRUE(refused) << "the store " << kDamageNames[static_cast<int>(damage)] << ": " << outcome;
    EXPECT_EQ(snapshot(h.home), before) << "a refused recovery changed the home";
    EXPECT_TRUE(fs::exists(h.home / thread_provider::kJournalName)) << "a refused recovery dropped its journal";
    EXPECT_TRUE(all_kept(backups, testing::read_tree(store.parent_path()))) << "a refused recovery changed its backups";
  }
  g_refused += refused;
  if (refused && !leave_store_damaged(rng, story)) std::ofstream(store, std::ios::binary | std::ios::trunc) << right;
}

// ---- older backups put back --------------------------------------------------------------------

// The first content of each backup folder after a stop, by its path.
using OlderFolders = std::map<fs::path, std::map<std::string, std::string>>;
inline void remember_folder(const fs::path& home, OlderFolders& older) {
  const fs::path store = needed_store(home);
  if (!store.empty() && fs::exists(store) && !older.contains(store.parent_path()))
    older[store.parent_path()] = testing::read_tree(store.parent_path());
}

inline void put_back_tree(const fs::path& folder, const std::map<std::string, std::string>& tree) {
  fs::remove_all(folder);
  for (const auto& [name, bytes] : tree) {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
}

// How many batches of restore records the store in `bytes` counts.
inline std::int64_t store_batches(const fs::path& scratch, const std::string& bytes) {
  std::ofstream(scratch, std::ios::binary | std::ios::trunc) << bytes;
  std::int64_t out = 0;
  {
    Db store(scratch);
    if (!store.rows("SELECT name FROM sqlite_master WHERE name='written'").empty())
      for (auto& row : store.rows("SELECT batches FROM written")) out = std::stoll(row.at(0));
  }
  fs::remove(scratch);
  return out;
}

// Sometimes a backup tool puts back, from the moment right after an earlier stop, the offset store
// together with the note beside it, or the whole backup folder. Whatever counts fewer batches of
// restore records than the journal must be refused with everything kept; with the right files
// back the chain goes on. One that counts as many may pass, and the recoveries' checks hold.
inline void put_back_older_backups(Rng& rng, Harness& h, const OlderFolders& older, std::ostream& story) {
  const fs::path store = needed_store(h.home);
  if (store.empty() || !fs::exists(store) || !chance(rng, 0.2)) return;
  const fs::path folder = store.parent_path();
  const auto right = testing::read_tree(folder);
  const auto found = older.find(folder);
  if (found == older.end() || found->second == right) return;
  const auto& then = found->second;
  const std::string store_name(thread_provider::kOffsetStoreName);
  if (!then.contains(store_name)) return;
  const bool whole = chance(rng, 0.5);
  if (whole) {
    put_back_tree(folder, then);
  } else {
    for (const std::string& name : {store_name, std::string("offsets.written")}) {
      if (then.contains(name)) std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << then.at(name);
      else fs::remove(folder / name);
    }
  }
  story << (whole ? "the backup folder" : "the offset store and its note") << " put back from after an earlier stop\n";
  auto journal = thread_provider::read_journal(h.home / thread_provider::kJournalName);
  ASSERT_TRUE(journal.has_value());
  const bool counts_fewer = store_batches(h.root / "older-store", then.at(store_name)) <
                            static_cast<std::int64_t>(journal->restore_batches.value_or(0));
  const Snapshot before = snapshot(h.home);
  const auto backups = testing::read_tree(folder);
  const std::string outcome = testing::outcome(h.recover());
  story << "recovery over it: " << outcome << "\n";
  if (counts_fewer) {
    EXPECT_EQ(outcome, kStoreRefusal) << "an older copy";
  }
  if (outcome == "ok") return;
  EXPECT_EQ(outcome.find("os error"), std::string::npos) << "a refusal that names nothing the user can put back";
  EXPECT_EQ(snapshot(h.home), before) << "a refused recovery changed the home";
  EXPECT_TRUE(fs::exists(h.home / thread_provider::kJournalName)) << "a refused recovery dropped its journal";
  EXPECT_EQ(testing::read_tree(folder), backups) << "a refused recovery changed its backups";
  put_back_tree(folder, right);
}

}  // namespace oxtaven::switch_crash
