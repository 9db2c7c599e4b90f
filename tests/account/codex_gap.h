#pragma once
// What Codex does to its home while an account switch is cut short, as the switch crash test
// applies it: the home it starts from, its index read and written as Codex does, and the table of
// actions.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_writer_lock.h"
#include "account/transaction/config_transaction.h"

namespace oxtaven::switch_crash {

namespace fs = std::filesystem;

// ---- the Codex home -------------------------------------------------------------------------

// Grown headers (rewritten whole, first, so they fill the first batch and part of the second),
// headers that keep their length, archived ones of both kinds, a thread of another provider and
// one whose rollout file is missing. The first and the last grown conversation span a few pages,
// so that a rewrite of them can be cut at a page inside the conversation. `own` is the provider
// the user's own setup names.
inline testing::HomeSpec home_spec(const std::string& own = "openai") {
  testing::HomeSpec spec;
  for (int i = 0; i < 7; ++i) {
    testing::ThreadSpec thread{.id = "g" + std::to_string(i), .provider = own, .archived = i == 1};
    if (i == 0 || i == 6) thread.turns = 6, thread.lines_per_turn = 3, thread.line_bytes = 300;
    spec.threads.push_back(thread);
  }
  for (int i = 0; i < 3; ++i)
    spec.threads.push_back({.id = "p" + std::to_string(i),
                            .provider = own,
                            .shape = i == 1 ? testing::HeaderShape::kSpacedColon : testing::HeaderShape::kTrailingSpaces,
                            .trailing_spaces = 2,
                            .archived = i == 0});
  spec.threads.push_back({.id = "t-other", .provider = "anthropic"});
  spec.threads.push_back({.id = "t-missing", .provider = own, .write_file = false});
  return spec;
}
// Threads the archive and delete actions take: one of the first batch, the last rewritten one
// and the last patched one.
inline const std::vector<std::string> kTargets = {"g0", "g6", "p2"};
// The thread Codex holds loaded: one of the second batch.
inline const std::string kHeld = "p2";

inline std::string added_line(const std::string& id) {
  return "{\"type\":\"event_msg\",\"payload\":{\"type\":\"agent_message\",\"thread\":\"" + id + "\"}}\n";
}

// The first part of a line larger than a page, all that Codex's one write of it left when a kill or
// a power loss stopped it between its pages: no line feed, and no turn in the index. Codex never
// repairs it; the next line it writes is glued onto it.
inline std::string torn_fragment(const std::string& id) {
  std::string line = "{\"type\":\"response_item\",\"payload\":{\"thread\":\"" + id + "\",\"output\":\"";
  line.resize(6000, 'x');
  return line;
}

// A turn as long as added_line with other bytes, as Codex's lines differ in their timestamps.
inline std::string reworded_line(const std::string& id) {
  return "{\"type\":\"event_msg\",\"payload\":{\"type\":\"agent_reply__\",\"thread\":\"" + id + "\"}}\n";
}

// A turn whose line ends in an empty object: its last bytes start with a line start ('{').
inline std::string empty_object_line(const std::string& id) {
  return "{\"type\":\"event_msg\",\"thread\":\"" + id + "\",\"payload\":{}}\n";
}

// A torn line whose part on disk ends in '{'.
inline std::string torn_brace_fragment(const std::string& id) {
  return "{\"type\":\"response_item\",\"payload\":{\"thread\":\"" + id + "\",\"output\":{";
}

// ---- the index, read and written as Codex does ----------------------------------------------

struct Db {
  sqlite3* db = nullptr;
  explicit Db(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    sqlite3_busy_timeout(db, 5000);
  }
  ~Db() { sqlite3_close(db); }
  // Rows of `sql` with `text` bound to ?1 (when given), each column as text ("" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql, const std::string* text = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) std::abort();
    if (text) sqlite3_bind_text(stmt, 1, text->c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::vector<std::string>> out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      out.emplace_back();
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* value = sqlite3_column_text(stmt, i);
        out.back().push_back(value ? reinterpret_cast<const char*>(value) : "");
      }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
      // Said before the abort: the test's crash handler tells only how to replay the chain.
      std::fprintf(stderr, "index statement failed: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
      std::abort();
    }
    return out;
  }
  void run(const std::string& sql, const std::string* text = nullptr) { rows(sql, text); }
};

struct Row {
  std::string provider;
  fs::path path;
};
inline std::map<std::string, Row> thread_rows(const fs::path& home) {
  Db state(home / "state_5.sqlite");
  std::map<std::string, Row> out;
  for (auto& r : state.rows("SELECT id, model_provider, rollout_path FROM threads")) out[r[0]] = {r[1], r[2]};
  return out;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::size_t size_of(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}

// ---- what Codex does ------------------------------------------------------------------------

// The actions write what they added or removed into `record`, one "<what> <thread id>" a line,
// so that the checks know it even when the action ran in a killed process.
struct Gap {
  fs::path home;
  fs::path record;
  void note(const std::string& what, const std::string& id) const { std::ofstream(record, std::ios::app) << what << " " << id << "\n"; }
};

// The thread's writer lock, when free, taken as Codex takes it; -1 otherwise.
inline int take_writer_lock(const fs::path& home, const std::string& id) {
  const fs::path lock = home / thread_provider::kWriterLockFolder / (id + ".lock");
  fs::create_directories(lock.parent_path());
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  ::close(fd);
  return -1;
}

// Appends a turn: the line, its row in the history with the offsets it was written at, and the
// progress the projection reached.
inline void append_turn(const fs::path& home, const std::string& id, const fs::path& path,
                        const std::string& line) {
  const auto start = std::to_string(size_of(path));
  testing::append_line(path, line);
  const auto end = std::to_string(size_of(path));
  Db history(home / "thread_history_1.sqlite");
  history.run("INSERT INTO thread_turns VALUES (?1, " + start + ", " + end + ")", &id);
  history.run("UPDATE thread_history_projection_state SET next_rollout_byte_offset=" + end + " WHERE thread_id=?1", &id);
}
inline void append_turn(const fs::path& home, const std::string& id, const fs::path& path) {
  append_turn(home, id, path, added_line(id));
}

// Runs `write(id, path)` on every conversation Codex can lock, under its writer lock, and notes
// each as `what`.
template <class Write>
void under_each_lock(const Gap& gap, const char* what, Write write) {
  for (const auto& [id, row] : thread_rows(gap.home)) {
    if (!fs::exists(row.path)) continue;
    const int lock = take_writer_lock(gap.home, id);
    if (lock < 0) continue;
    write(id, row.path);
    gap.note(what, id);
    ::close(lock);
  }
}

// A turn `line_of` gives, in every conversation Codex can lock, noted as `what`.
template <std::string (*line_of)(const std::string&)>
void append_line_under_lock(const Gap& gap, const char* what) {
  under_each_lock(gap, what, [&](const std::string& id, const fs::path& path) {
    append_turn(gap.home, id, path, line_of(id));
  });
}

// The first part of a line `fragment_of` gives, all that a torn write of it left, in every
// conversation Codex can lock: no line feed and no turn in the index.
template <std::string (*fragment_of)(const std::string&)>
void tear_line_under_lock(const Gap& gap, const char* what) {
  under_each_lock(gap, what, [&](const std::string& id, const fs::path& path) {
    testing::append_line(path, fragment_of(id));
  });
}

inline void append_under_lock(const Gap& gap) { append_line_under_lock<added_line>(gap, "append"); }

inline void append_reworded_under_lock(const Gap& gap) { append_line_under_lock<reworded_line>(gap, "append_reworded"); }

inline void append_empty_object_under_lock(const Gap& gap) {
  append_line_under_lock<empty_object_line>(gap, "append_empty");
}

// A turn whose page a power loss lost after the file's new length reached the disk: its bytes read
// back as zeros, and its row (committed to the index) points at them.
inline std::string lost_line(const std::string& id) { return std::string(added_line(id).size(), '\0'); }
inline void lose_append_under_lock(const Gap& gap) { append_line_under_lock<lost_line>(gap, "lost"); }

// Codex's own append of a large line, torn, in every conversation it can lock.
inline void tear_under_lock(const Gap& gap) { tear_line_under_lock<torn_fragment>(gap, "torn"); }

// Codex's own torn line that ends in '{', in every conversation it can lock.
inline void tear_brace_under_lock(const Gap& gap) { tear_line_under_lock<torn_brace_fragment>(gap, "torn_brace"); }

// A writer that ignores every lock and records nothing in the index.
inline void append_ignoring_locks(const Gap& gap) {
  for (const auto& [id, row] : thread_rows(gap.home)) {
    if (!fs::exists(row.path)) continue;
    testing::append_line(row.path, added_line(id));
    gap.note("append_unrecorded", id);
  }
}

// Another program cuts a conversation at the start of one of its turns and writes one line of its
// own: no row, no zeros. `turn` counts the conversation's turns from 0 in the order they lie.
inline void rewrite_tail_elsewhere(const fs::path& home, const std::string& id, std::size_t turn) {
  std::vector<std::size_t> starts;
  for (auto& r : Db(home / "thread_history_1.sqlite")
                     .rows("SELECT rollout_byte_offset FROM thread_turns WHERE thread_id=?1 AND rollout_byte_offset > 0 "
                           "ORDER BY rollout_byte_offset",
                           &id))
    starts.push_back(std::stoul(r[0]));
  if (turn >= starts.size()) std::abort();
  const fs::path path = thread_rows(home).at(id).path;
  fs::resize_file(path, starts[turn]);
  testing::append_line(path, "{\"type\":\"note\",\"payload\":{\"written_by\":\"another tool\",\"thread\":\"" + id + "\"}}\n");
}
// The two conversations that span a few pages, each cut at its second half.
inline void rewrite_tails_elsewhere(const Gap& gap) {
  for (const char* id : {"g0", "g6"}) rewrite_tail_elsewhere(gap.home, id, 3);
}

inline void move_thread(const fs::path& home, const std::string& id, const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::rename(from, to);
  Db state(home / "state_5.sqlite");
  state.run("UPDATE threads SET rollout_path='" + to.string() + "' WHERE id=?1", &id);
}

inline void archive(const Gap& gap) {
  auto rows = thread_rows(gap.home);
  for (const auto& id : kTargets) {
    const fs::path& path = rows[id].path;
    if (path.native().find("/sessions/") == std::string::npos || !fs::exists(path)) continue;
    move_thread(gap.home, id, path, gap.home / "archived_sessions" / path.filename());
  }
}

inline void unarchive(const Gap& gap) {
  for (const auto& [id, row] : thread_rows(gap.home))
    if (row.path.native().find("/archived_sessions/") != std::string::npos && fs::exists(row.path))
      move_thread(gap.home, id, row.path, gap.home / "sessions/2025/02/01" / row.path.filename());
}

inline void delete_threads(const Gap& gap) {
  auto rows = thread_rows(gap.home);
  Db state(gap.home / "state_5.sqlite");
  Db history(gap.home / "thread_history_1.sqlite");
  for (const auto& id : kTargets) {
    fs::remove(rows[id].path);
    state.run("DELETE FROM threads WHERE id=?1", &id);
    history.run("DELETE FROM thread_turns WHERE thread_id=?1", &id);
    history.run("DELETE FROM thread_history_projection_state WHERE thread_id=?1", &id);
    gap.note("delete", id);
  }
}

inline std::string config_provider(const fs::path& home) {
  std::istringstream config(read_file(home / "config.toml"));
  const std::string key = "model_provider = \"";
  for (std::string line; std::getline(config, line);)
    if (line.starts_with(key)) return line.substr(key.size(), line.find('"', key.size()) - key.size());
  return "openai";
}

inline void start_thread_under(const Gap& gap, const std::string& provider) {
  const std::string id = "n-" + provider;
  const fs::path path = gap.home / "sessions/2025/02/02" / ("rollout-2025-02-02T00-00-00-" + id + ".jsonl");
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << testing::session_header({.id = id, .provider = provider});
  Db(gap.home / "state_5.sqlite").run("INSERT INTO threads VALUES (?1, '" + path.string() + "', '" + provider + "')", &id);
  Db(gap.home / "thread_history_1.sqlite").run("INSERT INTO thread_history_projection_state VALUES (?1, 0)", &id);
  append_turn(gap.home, id, path);
  gap.note("new", id);
}

// A new conversation under the provider config.toml names right now.
inline void start_thread(const Gap& gap) { start_thread_under(gap, config_provider(gap.home)); }

// A conversation Codex started under the provider the pending switch moves to, while config.toml
// named it, that it records only now: the stop may have come after config.toml was put back.
inline void start_thread_late(const Gap& gap) {
  std::ifstream in(gap.home / real_codex_config::kJournalFile);
  if (!in) return;
  const auto journal = real_codex_config::parse_journal(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  if (!journal || !journal->new_provider) std::abort();
  start_thread_under(gap, *journal->new_provider);
}

// How an action is applied: in the gap after the kill, and (when `running`) also in the running
// process at the step, which then goes on.
struct Action {
  const char* name;
  void (*apply)(const Gap&);
  bool running = false;
  bool holds = false;  // Codex keeps kHeld loaded through the first recovery (or, running, from the step on)
};
inline const Action kActions[] = {
    {"nothing", nullptr},
    {"append_under_lock", append_under_lock},
    {"append_ignoring_locks", append_ignoring_locks, true},
    {"archive", archive},
    {"unarchive", unarchive},
    {"delete", delete_threads},
    {"start_thread", start_thread},
    {"start_thread_late", start_thread_late},
    {"hold_loaded", nullptr, true, true},
};

}  // namespace oxtaven::switch_crash
