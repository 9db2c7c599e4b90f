// More shapes Codex writes: forks, rows set from an older file, deleted conversations and second
// files of one name.
#pragma once

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "account/switch_harness.h"
#include "account/switch_explorer/codex.h"
#include "account/switch_explorer/draws.h"
#include "account/switch_explorer/model.h"
#include "account/switch_explorer/pending_switch.h"
#include "account/switch_explorer/reverts.h"

namespace oxtaven::switch_crash {

// ---- more shapes Codex writes ---------------------------------------------------------------------

// How many chains drew each, for the summary.
inline int g_no_base = 0, g_forks = 0, g_rows_from_older = 0, g_deleted = 0, g_reused = 0, g_second_files = 0;

inline const std::string kFork = "f0";
// Second files of a conversation's name: by path, the thread and the body they keep.
using SecondFiles = decltype(Expected::copies);

// Sometimes Codex forks a conversation at the start: the fork's file, under its own id, names as
// its history base the file of the conversation it was forked from (a plain conversation's, or the
// revision of the reverted one), and holds none to two turns of its own, its rows under its id.
inline void fork_a_conversation_sometimes(Rng& rng, const fs::path& home, Model& model, std::ostream& story) {
  if (!chance(rng, 0.3)) return;
  const auto rows = thread_rows(home);
  const bool from_revision = model.revisions.contains(kReverted) && chance(rng, 0.5);
  const std::string source = from_revision ? kReverted : "g2";
  if (!rows.contains(source) || !fs::exists(rows.at(source).path)) return;
  const std::string base = model.key_of(source);
  const std::string provider = config_provider(home);
  const std::string header = R"({"timestamp":"2025-02-04T00:00:00.000Z","type":"session_meta","payload":{"id":")" + kFork +
                             R"(","forked_from_id":")" + source + R"(","cwd":"/w","source":"exec","model_provider":")" +
                             provider + R"(","history_mode":"paginated","history_base":{"thread_id":")" + base +
                             R"(","end_ordinal_exclusive":9,"end_byte_offset":)" +
                             std::to_string(size_of(rows.at(source).path)) + "}}}\n";
  const fs::path path = home / "sessions/2025/02/04/rollout-2025-02-04T00-00-00-f0.jsonl";
  fs::create_directories(path.parent_path());
  int n = 500;
  const std::size_t turns = below(rng, 3);
  write_history_file(rng, home, model, path, kFork, header, turns, n);
  Db(home / "state_5.sqlite").run("INSERT INTO threads VALUES (?1, '" + path.string() + "', '" + provider + "')", &kFork);
  testing::learn_base_ends(home, model.bases);
  ++g_forks;
  story << kFork << " forked from " << source << " under " << provider << ", its base " << base << ", with " << turns
        << " turn(s)\n";
}

// Conversations whose files another one's history runs through, or that the shapes above keep
// track of: never deleted or given a second file.
inline bool shaped(const Model& model, const std::string& id) {
  return id == kReverted || id == kFork || id == "g2" || model.kept.contains(id);
}

// Codex, listing conversations, takes the provider of the conversation reverted to before its
// first turn from its first file, which lies outside its history, and writes it into the row.
inline std::string row_from_older_file(const fs::path& home, const Model& model) {
  if (!model.dropped.contains(kReverted) || model.dropped.at(kReverted).second != reverted_file(home, 0)) return {};
  const auto rows = thread_rows(home);
  const fs::path first = reverted_file(home, 0);
  if (!rows.contains(kReverted) || !fs::exists(first)) return {};
  const std::string content = read_file(first);
  const auto header = nlohmann::json::parse(content.substr(0, content.find('\n')), nullptr, false);
  if (header.is_discarded()) return {};
  const std::string provider = header["payload"].value("model_provider", std::string());
  if (provider.empty() || provider == rows.at(kReverted).provider) return {};
  Db(home / "state_5.sqlite").run("UPDATE threads SET model_provider='" + provider + "' WHERE id=?1", &kReverted);
  ++g_rows_from_older;
  return "Codex lists and sets " + kReverted + "'s row from its first file: " + provider;
}

// Codex deletes a conversation: its file, its row and every turn and progress row under its id.
// Its turn rows' ids are implicit, so when they were the last ones Codex's next turns reuse them.
inline std::string delete_conversation(Rng& rng, Codex& codex, Model& model, const SecondFiles& copies) {
  const auto rows = thread_rows(codex.home);
  Db history(codex.home / "thread_history_1.sqlite");
  const auto last = history.rows("SELECT thread_id FROM thread_turns ORDER BY rowid DESC LIMIT 1");
  std::vector<std::string> ids;
  for (const auto& [id, row] : rows) {
    bool second_file = false;
    for (const auto& [path, copy] : copies) second_file = second_file || copy.first == id;
    if (!shaped(model, id) && !second_file && model.threads.contains(id) && fs::exists(row.path)) ids.push_back(id);
  }
  if (ids.empty()) return {};
  std::string id = pick(rng, ids);
  if (!last.empty() && std::find(ids.begin(), ids.end(), last[0][0]) != ids.end() && chance(rng, 0.6)) id = last[0][0];
  Codex::Lock lock(codex.home, id);
  const bool reused = !last.empty() && last[0][0] == id;
  for (auto& r : history.rows("SELECT rowid FROM thread_turns WHERE thread_id=?1", &id)) model.rows.erase(r.at(0));
  fs::remove(rows.at(id).path);
  Db(codex.home / "state_5.sqlite").run("DELETE FROM threads WHERE id=?1", &id);
  history.run("DELETE FROM thread_turns WHERE thread_id=?1", &id);
  history.run("DELETE FROM thread_history_projection_state WHERE thread_id=?1", &id);
  model.threads.erase(id);
  model.deleted.insert(id);
  codex.fresh.erase(id);
  if (codex.cut == id) codex.cut.clear();
  ++g_deleted;
  g_reused += reused;
  return "Codex deletes " + id + (reused ? " (its rows were the last: the next turns reuse their ids)" : "");
}

// A second file of a conversation's name in the other folder (the day folder or
// archived_sessions), as an archive or unarchive stopped between its copy and its removal leaves
// it: the same bytes, which nothing writes again.
inline std::string second_file(Rng& rng, const fs::path& home, const Model& model, SecondFiles& copies) {
  // While a switch is pending a file may be left half rewritten, and a copy of that no switch
  // can mend.
  if (pending(home)) return {};
  std::vector<std::string> ids;
  for (const auto& [id, row] : thread_rows(home))
    if (!shaped(model, id) && model.threads.contains(id) && fs::exists(row.path)) ids.push_back(id);
  if (ids.empty()) return {};
  const std::string id = pick(rng, ids);
  const fs::path path = thread_rows(home).at(id).path;
  const bool archived = path.native().find("/archived_sessions/") != std::string::npos;
  const fs::path copy = (archived ? home / "sessions/2025/02/01" : home / "archived_sessions") / path.filename();
  if (fs::exists(copy) || copies.contains(copy)) return {};
  fs::create_directories(copy.parent_path());
  fs::copy_file(path, copy);
  copies[copy] = {id, model.threads.at(id).body};
  ++g_second_files;
  return "a second file of " + id + "'s name in " + (archived ? "a day folder" : "archived_sessions");
}

// A switch or a recovery may refuse a conversation with a second file of its name, naming it:
// which of the two Codex reads is no switch's to guess. The user moves the second file away and
// the operation, tried again, must go through (or name the next). Returns whether there was one
// to move.
inline bool move_second_file_away(const std::string& outcome, SecondFiles& copies, std::ostream& story) {
  if (!outcome.starts_with("会话历史链接无效")) return false;
  for (auto it = copies.begin(); it != copies.end(); ++it) {
    // Named as one of two files of one name, or as the conversation's file.
    if (outcome.find(it->first.string()) == std::string::npos &&
        outcome.find("会话 " + it->second.first + "，") == std::string::npos)
      continue;
    story << "the user moves " << it->first.filename().string() << " from "
          << it->first.parent_path().filename().string() << " away\n";
    fs::remove(it->first);
    copies.erase(it);
    return true;
  }
  return false;
}

// Between stops, sometimes, some of those.
inline void codex_shapes(Rng& rng, Codex& codex, Model& model, SecondFiles& copies, std::ostream& story) {
  for (const auto& told : {chance(rng, 0.6) ? row_from_older_file(codex.home, model) : std::string(),
                           chance(rng, 0.3) ? delete_conversation(rng, codex, model, copies) : std::string(),
                           chance(rng, 0.15) ? second_file(rng, codex.home, model, copies) : std::string()})
    if (!told.empty()) story << "  " << told << "\n";
}

}  // namespace oxtaven::switch_crash
