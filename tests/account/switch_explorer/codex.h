// What the explorer's Codex writes to the home between stops: turns, torn lines, lost pages and
// new conversations, each kept in the model.
#pragma once

#include <unistd.h>

#include <fstream>
#include <map>
#include <ostream>
#include <string>

#include "account/switch_harness.h"
#include "account/switch_explorer/draws.h"
#include "account/switch_explorer/model.h"
#include "account/switch_explorer/pending_switch.h"
#include "account/thread_history/thread_writer_lock.h"

namespace oxtaven::switch_crash {

// ---- what Codex does ------------------------------------------------------------------------

// How many of Codex's steps it took while a switch was pending, for the summary.
inline int g_codex_pending = 0;

struct Codex {
  const fs::path& home;
  Model& model;
  int lines = 0;
  int started = 0;  // conversations started
  // The conversation whose rewrite the last stop cut: Codex acts on it half of the time, since its
  // appends to a file left between two forms are what the recovery must tell apart.
  std::string cut;
  // Per conversation, where the turns Codex appended since the last stop begin and end, while
  // nothing else followed them: what a power loss stopping the next migration can lose.
  std::map<std::string, std::pair<std::size_t, std::size_t>> fresh;

  // Codex holds the thread's writer lock while it writes; nothing else runs between the stops.
  struct Lock {
    int fd;
    Lock(const fs::path& home, const std::string& id) : fd(take_writer_lock(home, id)) {
      if (fd < 0) std::abort();
    }
    ~Lock() { ::close(fd); }
  };

  // A turn: its bytes at the end of the file as it is now, its row with the offsets they have
  // there, and the projection behind it. `lost`: the page holding it did not reach the disk
  // before a power loss, while the new size and the row did; it reads back as zeros.
  std::string turn(const std::string& id, const fs::path& path, bool lost) {
    Lock lock(home, id);
    // The turn goes into the newest file of the thread's history, under that file's id.
    const std::string key = model.key_of(id);
    std::string line = codex_line(id, ++lines);
    if (lost) line.assign(line.size(), '\0');
    const std::size_t start = size_of(path);
    testing::append_line(path, line);
    const std::size_t end = size_of(path);
    Db history(home / "thread_history_1.sqlite");
    history.run("INSERT INTO thread_turns VALUES (?1, " + std::to_string(start) + ", " + std::to_string(end) + ")",
                &key);
    const std::string rowid = history.rows("SELECT last_insert_rowid()").at(0).at(0);
    history.run("UPDATE thread_history_projection_state SET next_rollout_byte_offset=" + std::to_string(end) +
                    " WHERE thread_id=?1",
                &key);
    if (auto [at, added] = fresh.try_emplace(key, start, end); !added)
      at->second = at->second.second == start ? std::pair(at->second.first, end) : std::pair(start, end);
    ThreadModel& thread = model.threads[key];
    model.rows[rowid] = {thread.body.size(), line};
    thread.body += line;
    thread.next = thread.body.size();
    return std::string(lost ? "a turn whose page was lost" : "a turn") + " (row " + rowid + ")";
  }

  // A line Codex's one write left torn: no line feed, no row; the next line is glued onto it.
  std::string tear(const std::string& id, const fs::path& path, Rng& rng) {
    Lock lock(home, id);
    std::string fragment = R"({"type":"response_item","payload":{"thread":")" + id + R"(","output":)";
    const bool brace = chance(rng, 0.4);
    if (brace) {
      fragment += "{";
    } else {
      fragment += "\"";
      fragment.resize(fragment.size() + 1 + below(rng, 6000), 'x');
    }
    testing::append_line(path, fragment);
    fresh.erase(model.key_of(id));
    model.threads[model.key_of(id)].body += fragment;
    return "a torn line of " + std::to_string(fragment.size()) + " bytes" + (brace ? " ending in {" : "");
  }

  // A conversation started under the provider config.toml names now, with its first turn.
  std::string start(int n) {
    const std::string provider = config_provider(home);
    std::string id = "n" + std::to_string(n);
    // After Codex deleted a conversation the count can name one that exists or existed: Codex
    // never gives a conversation an id it gave before.
    while (model.threads.contains(id) || model.deleted.contains(id)) id += "r";
    const fs::path path = home / "sessions/2025/02/02" / ("rollout-2025-02-02T00-00-00-" + id + ".jsonl");
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << testing::session_header({.id = id, .provider = provider});
    Db(home / "state_5.sqlite")
        .run("INSERT INTO threads VALUES (?1, '" + path.string() + "', '" + provider + "')", &id);
    Db(home / "thread_history_1.sqlite").run("INSERT INTO thread_history_projection_state VALUES (?1, 0)", &id);
    model.threads[id] = {};
    ++started;
    return id + " started under " + provider + ", then " + turn(id, path, false);
  }

  // A random mix of none to three of those, each on a random conversation.
  void act(Rng& rng, std::ostream& story) {
    const int count = static_cast<int>(below(rng, 4));
    const bool switch_pending = pending(home);
    for (int i = 0; i < count; ++i) {
      g_codex_pending += switch_pending;
      std::vector<std::string> ids;
      const auto rows = thread_rows(home);
      for (const auto& [id, row] : rows)
        if (fs::exists(row.path) && model.threads.contains(id)) ids.push_back(id);
      const auto what = below(rng, 12);
      if (what >= 10) {
        story << "  Codex: " << start(static_cast<int>(model.threads.size())) << "\n";
        continue;
      }
      const bool on_cut = !cut.empty() && model.threads.contains(cut) && chance(rng, 0.5);
      const std::string& id = on_cut ? cut : pick(rng, ids);
      story << "  Codex on " << id << ": ";
      if (what < 7) story << turn(id, rows.at(id).path, switch_pending && chance(rng, 0.3));
      else if (what < 9) story << tear(id, rows.at(id).path, rng);
      else story << turn(id, rows.at(id).path, true);
      story << "\n";
    }
  }
};

}  // namespace oxtaven::switch_crash
