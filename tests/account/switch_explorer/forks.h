// Forks Codex makes at any moment of a chain, a switch pending or not, and the check that every
// history base's offset follows the file it names.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "account/history_base_offsets.h"
#include "account/switch_harness.h"
#include "account/switch_explorer/codex.h"
#include "account/switch_explorer/draws.h"
#include "account/switch_explorer/model.h"
#include "account/switch_explorer/pending_switch.h"
#include "account/switch_explorer/reverts.h"

namespace oxtaven::switch_crash {

// Forks made after the chain's start, and of those while a switch was pending, and at a turn row
// of a file that lacked lines the model holds, for the summary.
inline int g_later_forks = 0, g_forks_pending = 0, g_forks_short = 0;

// Codex forks a conversation of the switch, under the provider config.toml names now or, a
// quarter of the time, under another program's provider, at a line end of the newest file of its
// history as that file is now (the inherited history is then that file's header, in whatever form
// a pending switch left it, and its body up there), and adds none to two turns to the fork. A file
// whose body is not what the model holds is forked only where Codex's rows tell
// (continuation_points). Codex's turns a power loss stopping the next
// migration may still lose are left alone, and so is a conversation with a second file.
inline void fork_now(Rng& rng, Codex& codex, Model& model, const std::string& own, std::ostream& story) {
  const fs::path& home = codex.home;
  const auto rows = thread_rows(home);
  std::vector<std::string> ids;
  std::string other;
  for (const auto& [id, row] : rows) {
    const bool switched = row.provider == own || row.provider == kRelayProvider;
    if (!switched) other = row.provider;
    if (switched && model.threads.contains(model.key_of(id)) && fs::exists(row.path)) ids.push_back(id);
  }
  if (ids.empty()) return;
  const std::string source = pick(rng, ids), key = model.key_of(source);
  // A conversation with a second file of its name: which of the two a fork's history runs on into
  // is no switch's to guess, and the user moves one away before it is ever asked.
  namespace d = testing::history_base_detail;
  if (d::files_of(d::rollout_files(home), key).size() != 1) return;
  const std::string content = read_file(rows.at(source).path);
  const std::size_t header = content.find('\n') + 1;
  if (header == 0) return;
  const bool whole = content.compare(header, std::string::npos, model.threads.at(key).body) == 0;
  std::size_t limit = content.size();
  if (auto fresh = codex.fresh.find(key); fresh != codex.fresh.end()) limit = std::min(limit, fresh->second.first);
  // Each candidate: the fork's offset, and where the inherited history ends in the model's body.
  const auto ends = continuation_points(home, model, key, content, limit);
  if (ends.empty()) return;
  const auto [end, base_end] = pick(rng, ends);
  // Codex reads the conversation to its end before it forks it, in whatever form a pending switch
  // left the file, and notes how far it read, adding no turn. Not where a power loss may still
  // take its last turns, nor behind a torn line or a lost page.
  if (whole && limit == content.size() && content.ends_with('\n')) {
    Db history(home / "thread_history_1.sqlite");
    if (!history
             .rows("UPDATE thread_history_projection_state SET next_rollout_byte_offset=" +
                       std::to_string(content.size()) + " WHERE thread_id=?1 RETURNING thread_id",
                   &key)
             .empty())
      model.threads[key].next = model.threads[key].body.size();
  }
  const bool elsewhere = !other.empty() && chance(rng, 0.25);
  const std::string id = "f" + std::to_string(++model.forks), provider = elsewhere ? other : config_provider(home);
  const std::string text =
      R"({"timestamp":"2025-02-05T00:00:00.000Z","type":"session_meta","payload":{"id":")" + id + R"(","forked_from_id":")" +
      source + R"(","cwd":"/w","source":"exec","model_provider":")" + provider +
      R"(","history_mode":"paginated","history_base":{"thread_id":")" + key +
      R"(","end_ordinal_exclusive":9,"end_byte_offset":)" + std::to_string(end) + "}}}\n";
  const fs::path path = home / "sessions/2025/02/05" / ("rollout-2025-02-05T00-00-00-" + id + ".jsonl");
  fs::create_directories(path.parent_path());
  int n = 2000 + 10 * model.forks;
  const std::size_t turns = below(rng, 3);
  write_history_file(rng, home, model, path, id, text, turns, n);
  Db(home / "state_5.sqlite").run("INSERT INTO threads VALUES (?1, '" + path.string() + "', '" + provider + "')", &id);
  model.bases[path.filename().string()] = base_end;
  model.kept.insert({id, source, key});
  const bool was_pending = pending(home);
  ++g_later_forks;
  g_forks_pending += was_pending;
  g_forks_short += !whole;
  story << "  Codex forks " << source << " at byte " << end << " of " << key << " into " << id << " under " << provider
        << ", with " << turns << " turn(s)" << (whole ? "" : ", at a turn row of a file short of lines")
        << (was_pending ? ", while a switch is pending" : "") << "\n";
}

// The offsets every history base names, checked whenever no switch is pending.
inline void check_base_offsets(const fs::path& home, const Model& model, const std::string& where) {
  if (pending(home)) return;
  const auto faults = testing::history_base_faults(home, model.bases);
  EXPECT_TRUE(faults.empty()) << where << ":" << testing::joined(faults);
}

}  // namespace oxtaven::switch_crash
