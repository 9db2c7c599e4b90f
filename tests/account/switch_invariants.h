#pragma once
// The switch crash test's checks: exact snapshots of the home, and the invariants every recovery
// must leave whatever Codex did.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "account/auth_cache.h"
#include "account/codex_gap.h"
#include "account/thread_history/thread_journal.h"
#include "account/transaction/config_transaction.h"
#include "support/codex_home_builder.h"

namespace oxtaven::switch_crash {

using real_codex_config::kJournalFile;

// ---- the checks -----------------------------------------------------------------------------

struct Snapshot {
  std::optional<std::string> config, auth, personal, state;
  testing::HomeState threads;
  bool journal = false, thread_journal = false;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

inline Snapshot snapshot(const fs::path& home) {
  testing::CodexHomeBuilder b(home);
  return {b.read("config.toml"),
          b.read("auth.json"),
          b.read(auth_cache::kPersonalAuth),
          b.read(auth_cache::kStateFile),
          testing::capture(home),
          b.read(std::string(kJournalFile)).has_value(),
          fs::exists(home / thread_provider::kJournalName)};
}

struct Turn {
  std::string rowid, thread, start, end;
};
inline std::vector<Turn> turns_of(const fs::path& home) {
  Db history(home / "thread_history_1.sqlite");
  std::vector<Turn> out;
  for (auto& r : history.rows("SELECT rowid, thread_id, rollout_byte_offset, rollout_end_byte_offset "
                              "FROM thread_turns WHERE rollout_byte_offset > 0"))
    out.push_back({r[0], r[1], r[2], r[3]});
  return out;
}

// What every thread's file holds behind its header, and each turn's bytes, as the template has
// them; then what the gap's record adds or removes.
struct Expected {
  std::map<std::string, std::string> bodies;  // by thread
  std::map<std::string, std::string> turns;   // by rowid
  // Where those bytes lie and how far Codex has read, counted from the end of the header, where
  // a test knows it exactly; otherwise the turn's bytes are enough and the projection must stand
  // at a line end.
  std::map<std::string, std::size_t> turn_starts;  // by rowid
  std::map<std::string, std::size_t> next;         // by thread
  // Files a later revert left out of their thread's history, by the id their rows go under: the
  // thread's id and the file. Each keeps its body and rows where it lies.
  std::map<std::string, std::pair<std::string, fs::path>> dropped;
  // Second files of a conversation's name in another folder: by path, the thread and the body.
  std::map<fs::path, std::pair<std::string, std::string>> copies;
};

inline Expected template_expectations(const fs::path& home) {
  Expected out;
  std::map<std::string, std::string> contents;
  for (const auto& [id, row] : thread_rows(home)) {
    if (!fs::exists(row.path)) continue;
    contents[id] = read_file(row.path);
    out.bodies[id] = contents[id].substr(contents[id].find('\n') + 1);
  }
  for (const auto& turn : turns_of(home))
    if (contents.contains(turn.thread))
      out.turns[turn.rowid] = contents[turn.thread].substr(std::stoul(turn.start), std::stoul(turn.end) - std::stoul(turn.start));
  return out;
}

inline Expected with_record(Expected expected, const fs::path& record) {
  std::ifstream in(record);
  // A conversation copied aside and later put back holds what it held when copied; its rows go
  // back to Codex, which derives them again.
  std::map<std::string, std::string> copied;
  for (std::string what, id; in >> what >> id;) {
    if (what == "copied_aside") copied[id] = expected.bodies[id];
    if (what == "put_back") {
      expected.bodies[id] = copied.at(id);
      expected.next.erase(id);
    }
    if (what == "append" || what == "append_unrecorded") expected.bodies[id] += added_line(id);
    if (what == "torn") expected.bodies[id] += torn_fragment(id);
    if (what == "torn_brace") expected.bodies[id] += torn_brace_fragment(id);
    if (what == "append_empty") expected.bodies[id] += empty_object_line(id);
    if (what == "append_reworded") expected.bodies[id] += reworded_line(id);
    if (what == "lost") expected.bodies[id] += lost_line(id);
    if (what == "new") expected.bodies[id] = added_line(id);
    // Codex moves the projection behind each turn it adds.
    if (what == "append" || what == "append_empty" || what == "append_reworded" || what == "lost" || what == "new")
      expected.next[id] = expected.bodies[id].size();
    if (what == "delete") expected.bodies.erase(id);
  }
  return expected;
}

// The id the turn rows of `thread`'s rollout file at `path` are kept under: the revision id its
// name carries behind the thread's id (`rollout-<time>-<thread>_<revision>.jsonl`), else the thread's.
inline std::string rows_key_of(const std::string& thread, const fs::path& path) {
  const std::string stem = path.stem().string();
  const std::size_t at = stem.find("-" + thread + "_");
  return at == std::string::npos ? thread : stem.substr(at + thread.size() + 2);
}

// Whether the rollout file at `path` is named for `thread`: `rollout-<time>-<thread>.jsonl`, or a
// revision of it, `rollout-<time>-<thread>_<revision>.jsonl`.
inline bool named_for(const std::string& thread, const fs::path& path) {
  const std::string stem = path.stem().string();
  return path.extension() == ".jsonl" &&
         (stem.ends_with("-" + thread) || stem.find("-" + thread + "_") != std::string::npos);
}

// The rollout files of `thread`'s history, newest (`newest`, the file its row names) first, each
// with the id its turn rows are kept under: every file the headers' history bases chain to. A
// base is the thread's own earlier file, or (for a fork) a file of the conversation it was forked
// from, named for that conversation or for one of its revisions.
inline std::vector<std::pair<std::string, fs::path>> history_files(const fs::path& home, const std::string& thread,
                                                                    const fs::path& newest) {
  std::vector<std::pair<std::string, fs::path>> out{{rows_key_of(thread, newest), newest}};
  for (int depth = 0; depth < 16; ++depth) {
    const std::string content = read_file(out.back().second);
    auto header = nlohmann::json::parse(content.substr(0, content.find('\n')), nullptr, false);
    if (header.is_discarded() || !header["payload"].contains("history_base")) break;
    const std::string base = header["payload"]["history_base"].value("thread_id", "");
    std::optional<fs::path> found, elsewhere;
    for (const fs::path& root : {home / "sessions", home / "archived_sessions"}) {
      if (!fs::exists(root)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".jsonl") continue;
        const std::string stem = entry.path().stem().string();
        if (named_for(thread, entry.path()) && rows_key_of(thread, entry.path()) == base) found = entry.path();
        else if (stem.ends_with("-" + base) || stem.ends_with("_" + base)) elsewhere = entry.path();
      }
    }
    if (!found) found = elsewhere;
    if (!found) {
      ADD_FAILURE() << thread << " lost the file of " << base;
      break;
    }
    out.emplace_back(base, *found);
  }
  return out;
}

inline void check_invariants(const fs::path& home, const Expected& expected, const std::string& where,
                             const std::string& own = "openai") {
  SCOPED_TRACE(where);
  EXPECT_FALSE(fs::exists(home / kJournalFile));
  EXPECT_FALSE(fs::exists(home / thread_provider::kJournalName));
  const std::string provider = config_provider(home);
  const auto rows = thread_rows(home);
  std::set<fs::path> rollouts;
  std::map<std::string, std::string> contents;
  std::set<std::string> keys;
  for (const auto& [id, row] : rows) {
    rollouts.insert(row.path);
    keys.insert(id);
    // Another provider's thread, and a row without a file, are no conversation of the switch.
    if (row.provider != own && row.provider != "Oxtaven") continue;
    if (id == "t-missing") continue;
    EXPECT_EQ(row.provider, provider) << id;
    ASSERT_TRUE(fs::exists(row.path)) << id;
    // Each file of the thread's history holds its own body; its rows count in it, under its key.
    for (const auto& [key, path] : history_files(home, id, row.path)) {
      rollouts.insert(path);
      keys.insert(key);
      const std::string content = read_file(path);
      contents[key] = content;
      const auto header = nlohmann::json::parse(content.substr(0, content.find('\n')));
      EXPECT_EQ(header["payload"]["model_provider"], row.provider) << key;
      // A fork's history runs on into the files of the conversation it was forked from.
      if (named_for(id, path)) {
        EXPECT_EQ(header["payload"]["id"], id) << key;
      }
      ASSERT_TRUE(expected.bodies.contains(key)) << key;
      EXPECT_EQ(content.substr(content.find('\n') + 1), expected.bodies.at(key)) << key;
    }
  }
  for (const auto& [key, file] : expected.dropped) {
    const auto& [id, path] = file;
    ASSERT_TRUE(fs::exists(path)) << key << " of " << id << " is gone";
    rollouts.insert(path);
    keys.insert(key);
    const std::string content = read_file(path);
    contents[key] = content;
    const auto header = nlohmann::json::parse(content.substr(0, content.find('\n')), nullptr, false);
    ASSERT_FALSE(header.is_discarded()) << key << " has a broken header";
    EXPECT_EQ(header["payload"]["id"], id) << key;
    // A file out of the history is still the conversation's: it names the provider its row names.
    const auto dropped_provider = header["payload"].value("model_provider", std::string());
    if (rows.contains(id)) {
      EXPECT_EQ(dropped_provider, rows.at(id).provider) << key << " is out of " << id << "'s history";
    } else {
      EXPECT_TRUE(dropped_provider == own || dropped_provider == "Oxtaven") << key << ": " << dropped_provider;
    }
    ASSERT_TRUE(expected.bodies.contains(key)) << key;
    EXPECT_EQ(content.substr(content.find('\n') + 1), expected.bodies.at(key)) << key;
  }
  // A second file of a conversation's name in another folder keeps its bytes and names the
  // provider the conversation's row names.
  for (const auto& [path, copy] : expected.copies) {
    const auto& [id, body] = copy;
    ASSERT_TRUE(fs::exists(path)) << path << ", a second file of " << id << ", is gone";
    rollouts.insert(path);
    const std::string content = read_file(path);
    const auto header = nlohmann::json::parse(content.substr(0, content.find('\n')), nullptr, false);
    ASSERT_FALSE(header.is_discarded()) << path << " has a broken header";
    EXPECT_EQ(header["payload"]["id"], id) << path;
    if (rows.contains(id)) {
      EXPECT_EQ(header["payload"].value("model_provider", std::string()), rows.at(id).provider) << path;
    }
    EXPECT_EQ(content.substr(content.find('\n') + 1), body) << path;
  }
  for (const auto& [key, body] : expected.bodies) EXPECT_TRUE(keys.contains(key)) << key << " lost its row";
  for (const auto& turn : turns_of(home)) {
    if (!contents.contains(turn.thread)) continue;
    const std::string& content = contents[turn.thread];
    const std::size_t start = std::stoul(turn.start), end = std::stoul(turn.end);
    ASSERT_LE(start, end) << turn.thread;
    ASSERT_LE(end, content.size()) << turn.thread << " turn " << turn.rowid;
    const std::string lines = content.substr(start, end - start);
    auto known = expected.turns.find(turn.rowid);
    if (known != expected.turns.end()) {
      EXPECT_EQ(lines, known->second) << turn.thread << " turn " << turn.rowid;
    } else {
      // One of the turns Codex adds.
      EXPECT_TRUE(lines == added_line(turn.thread) || lines == empty_object_line(turn.thread) ||
                  lines == lost_line(turn.thread) || lines == reworded_line(turn.thread))
          << turn.thread << " turn " << turn.rowid << ": " << lines;
    }
    if (auto at = expected.turn_starts.find(turn.rowid); at != expected.turn_starts.end()) {
      EXPECT_EQ(start, content.find('\n') + 1 + at->second)
          << turn.thread << " turn " << turn.rowid << " starts elsewhere";
    }
  }
  Db history(home / "thread_history_1.sqlite");
  for (auto& r : history.rows("SELECT thread_id, next_rollout_byte_offset FROM thread_history_projection_state"))
    if (contents.contains(r[0])) {
      // How far Codex has read: the end of a line (a writer that ignores the index leaves it behind).
      const std::size_t next = std::stoul(r[1]);
      if (auto at = expected.next.find(r[0]); at != expected.next.end()) {
        EXPECT_EQ(next, contents[r[0]].find('\n') + 1 + at->second) << r[0] << " projection";
        continue;
      }
      // A lost page of Codex's reads as zeros up to the end of its line.
      EXPECT_TRUE(next <= contents[r[0]].size() &&
                  (next == 0 || contents[r[0]][next - 1] == '\n' || contents[r[0]][next - 1] == '\0'))
          << r[0] << " projection at " << next;
    }
  // No temporary file and no copy of a conversation anywhere.
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    EXPECT_EQ(name.find(".oxtaven-tmp-"), std::string::npos) << it->path();
    if (it->path().parent_path() == home / "backups-llm") {
      EXPECT_FALSE(name.starts_with("threads-")) << it->path();
    }
    const std::string relative = fs::relative(it->path(), home).string();
    if (it->is_regular_file() && (relative.starts_with("sessions/") || relative.starts_with("archived_sessions/"))) {
      EXPECT_TRUE(rollouts.contains(it->path())) << it->path() << " is no conversation";
    }
  }
}

}  // namespace oxtaven::switch_crash
