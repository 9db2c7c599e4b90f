// An account switch (the relay write, or the way back to the own account) whose thread
// migration takes two batches of writer locks is killed at every step, or its recovery's roll
// back is; while nothing runs, Codex does one thing from a table to its home. Recovery, run again
// after a thread Codex held is let go, always ends with the same invariants: no journal,
// config.toml naming the provider of every conversation, every header agreeing with its row,
// every line any writer added kept, every turn pointing at its own lines, and no temporary file
// or copy anywhere in the home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <fstream>
#include <map>
#include <set>

#include "account/auth_cache.h"
#include "account/crash_steps.h"
#include "account/thread_fixture.h"
#include "account/thread_journal.h"
#include "account/thread_writer_lock.h"
#include "account/transaction/config_transaction.h"
#include "account/transaction/own_account.h"
#include "account/transaction/relay_write.h"
#include "base/descriptor_limit.h"
#include "support/codex_home_builder.h"
#include "support/result_text.h"
#include "support/temp_dir.h"

namespace oxtaven::real_codex_config {
namespace {

using thread_provider::crash_steps::kCrashed;
using thread_provider::crash_steps::StepCounter;
constexpr int kFinished = 78;
constexpr int kFailed = 79;
const std::string kToken = "oxt_device_crash";

// ---- the Codex home -------------------------------------------------------------------------

// Grown headers (rewritten whole, first, so they fill the first batch and part of the second),
// headers that keep their length, archived ones of both kinds, a thread of another provider and
// one whose rollout file is missing.
testing::HomeSpec home_spec() {
  testing::HomeSpec spec;
  for (int i = 0; i < 7; ++i)
    spec.threads.push_back({.id = "g" + std::to_string(i), .provider = "openai", .archived = i == 1});
  for (int i = 0; i < 3; ++i)
    spec.threads.push_back({.id = "p" + std::to_string(i),
                            .provider = "openai",
                            .shape = i == 1 ? testing::HeaderShape::kSpacedColon : testing::HeaderShape::kTrailingSpaces,
                            .trailing_spaces = 2,
                            .archived = i == 0});
  spec.threads.push_back({.id = "t-other", .provider = "anthropic"});
  spec.threads.push_back({.id = "t-missing", .provider = "openai", .write_file = false});
  return spec;
}
// Threads the archive and delete actions take: one of the first batch, the last rewritten one
// and the last patched one.
const std::vector<std::string> kTargets = {"g0", "g6", "p2"};
// The thread Codex holds loaded: one of the second batch.
const std::string kHeld = "p2";

std::string added_line(const std::string& id) {
  return "{\"type\":\"event_msg\",\"payload\":{\"type\":\"agent_message\",\"thread\":\"" + id + "\"}}\n";
}

// Room for two batches of writer locks and no more, as for a macOS app whose descriptors are
// nearly used up. Set once for the test process (the limit cannot be raised again), so that the
// killed children and the recoveries run here alike take two batches.
void limit_descriptors() {
  static const bool limited = [] {
    const rlim_t open = descriptor_limit::open_count().value_or(0);
    const rlimit limits{open + 79, open + 79};
    return ::setrlimit(RLIMIT_NOFILE, &limits) == 0;
  }();
  ASSERT_TRUE(limited);
}

int in_child(const std::function<int()>& body) {
  return testing::run_in_child([&] { ::_exit(body()); });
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
    if (rc != SQLITE_DONE) std::abort();
    return out;
  }
  void run(const std::string& sql, const std::string* text = nullptr) { rows(sql, text); }
};

struct Row {
  std::string provider;
  fs::path path;
};
std::map<std::string, Row> thread_rows(const fs::path& home) {
  Db state(home / "state_5.sqlite");
  std::map<std::string, Row> out;
  for (auto& r : state.rows("SELECT id, model_provider, rollout_path FROM threads")) out[r[0]] = {r[1], r[2]};
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t size_of(const fs::path& path) {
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
int take_writer_lock(const fs::path& home, const std::string& id) {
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
void append_turn(const fs::path& home, const std::string& id, const fs::path& path) {
  const auto start = std::to_string(size_of(path));
  testing::append_line(path, added_line(id));
  const auto end = std::to_string(size_of(path));
  Db history(home / "thread_history_1.sqlite");
  history.run("INSERT INTO thread_turns VALUES (?1, " + start + ", " + end + ")", &id);
  history.run("UPDATE thread_history_projection_state SET next_rollout_byte_offset=" + end + " WHERE thread_id=?1", &id);
}

void append_under_lock(const Gap& gap) {
  for (const auto& [id, row] : thread_rows(gap.home)) {
    if (!fs::exists(row.path)) continue;
    const int lock = take_writer_lock(gap.home, id);
    if (lock < 0) continue;
    append_turn(gap.home, id, row.path);
    gap.note("append", id);
    ::close(lock);
  }
}

// A writer that ignores every lock and records nothing in the index.
void append_ignoring_locks(const Gap& gap) {
  for (const auto& [id, row] : thread_rows(gap.home)) {
    if (!fs::exists(row.path)) continue;
    testing::append_line(row.path, added_line(id));
    gap.note("append", id);
  }
}

void move_thread(const fs::path& home, const std::string& id, const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::rename(from, to);
  Db state(home / "state_5.sqlite");
  state.run("UPDATE threads SET rollout_path='" + to.string() + "' WHERE id=?1", &id);
}

void archive(const Gap& gap) {
  auto rows = thread_rows(gap.home);
  for (const auto& id : kTargets) {
    const fs::path& path = rows[id].path;
    if (path.native().find("/sessions/") == std::string::npos || !fs::exists(path)) continue;
    move_thread(gap.home, id, path, gap.home / "archived_sessions" / path.filename());
  }
}

void unarchive(const Gap& gap) {
  for (const auto& [id, row] : thread_rows(gap.home))
    if (row.path.native().find("/archived_sessions/") != std::string::npos && fs::exists(row.path))
      move_thread(gap.home, id, row.path, gap.home / "sessions/2025/02/01" / row.path.filename());
}

void delete_threads(const Gap& gap) {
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

std::string config_provider(const fs::path& home) {
  std::istringstream config(read_file(home / "config.toml"));
  const std::string key = "model_provider = \"";
  for (std::string line; std::getline(config, line);)
    if (line.starts_with(key)) return line.substr(key.size(), line.find('"', key.size()) - key.size());
  return "openai";
}

// A new conversation under the provider config.toml names right now.
void start_thread(const Gap& gap) {
  const std::string provider = config_provider(gap.home);
  const std::string id = "n-" + provider;
  const fs::path path = gap.home / "sessions/2025/02/02" / ("rollout-2025-02-02T00-00-00-" + id + ".jsonl");
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << testing::session_header({.id = id, .provider = provider});
  Db(gap.home / "state_5.sqlite").run("INSERT INTO threads VALUES (?1, '" + path.string() + "', '" + provider + "')", &id);
  Db(gap.home / "thread_history_1.sqlite").run("INSERT INTO thread_history_projection_state VALUES (?1, 0)", &id);
  append_turn(gap.home, id, path);
  gap.note("new", id);
}

// How an action is applied: in the gap after the kill, and (when `running`) also in the running
// process at the step, which then goes on.
struct Action {
  const char* name;
  void (*apply)(const Gap&);
  bool running = false;
  bool holds = false;  // Codex keeps kHeld loaded through the first recovery (or, running, from the step on)
};
const Action kActions[] = {
    {"nothing", nullptr},
    {"append_under_lock", append_under_lock},
    {"append_ignoring_locks", append_ignoring_locks, true},
    {"archive", archive},
    {"unarchive", unarchive},
    {"delete", delete_threads},
    {"start_thread", start_thread},
    {"hold_loaded", nullptr, true, true},
};

// ---- the checks -----------------------------------------------------------------------------

struct Snapshot {
  std::optional<std::string> config, auth, personal, state;
  testing::HomeState threads;
  bool journal = false, thread_journal = false;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot snapshot(const fs::path& home) {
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
std::vector<Turn> turns_of(const fs::path& home) {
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
};

Expected template_expectations(const fs::path& home) {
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

Expected with_record(Expected expected, const fs::path& record) {
  std::ifstream in(record);
  for (std::string what, id; in >> what >> id;) {
    if (what == "append") expected.bodies[id] += added_line(id);
    if (what == "new") expected.bodies[id] = added_line(id);
    if (what == "delete") expected.bodies.erase(id);
  }
  return expected;
}

void check_invariants(const fs::path& home, const Expected& expected, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_FALSE(fs::exists(home / kJournalFile));
  EXPECT_FALSE(fs::exists(home / thread_provider::kJournalName));
  const std::string provider = config_provider(home);
  const auto rows = thread_rows(home);
  std::set<fs::path> rollouts;
  std::map<std::string, std::string> contents;
  for (const auto& [id, row] : rows) {
    rollouts.insert(row.path);
    // Another provider's thread, and a row without a file, are no conversation of the switch.
    if (row.provider != "openai" && row.provider != "Oxtaven") continue;
    if (id == "t-missing") continue;
    EXPECT_EQ(row.provider, provider) << id;
    ASSERT_TRUE(fs::exists(row.path)) << id;
    const std::string content = read_file(row.path);
    contents[id] = content;
    const auto header = nlohmann::json::parse(content.substr(0, content.find('\n')));
    EXPECT_EQ(header["payload"]["model_provider"], row.provider) << id;
    EXPECT_EQ(header["payload"]["id"], id) << id;
    ASSERT_TRUE(expected.bodies.contains(id)) << id;
    EXPECT_EQ(content.substr(content.find('\n') + 1), expected.bodies.at(id)) << id;
  }
  for (const auto& [id, body] : expected.bodies) EXPECT_TRUE(rows.contains(id)) << id << " lost its row";
  for (const auto& turn : turns_of(home)) {
    if (!contents.contains(turn.thread)) continue;
    const std::string& content = contents[turn.thread];
    const std::size_t start = std::stoul(turn.start), end = std::stoul(turn.end);
    ASSERT_LE(start, end) << turn.thread;
    ASSERT_LE(end, content.size()) << turn.thread << " turn " << turn.rowid;
    const std::string lines = content.substr(start, end - start);
    auto known = expected.turns.find(turn.rowid);
    EXPECT_EQ(lines, known != expected.turns.end() ? known->second : added_line(turn.thread))
        << turn.thread << " turn " << turn.rowid;
  }
  Db history(home / "thread_history_1.sqlite");
  for (auto& r : history.rows("SELECT thread_id, next_rollout_byte_offset FROM thread_history_projection_state"))
    if (contents.contains(r[0])) {
      // How far Codex has read: the end of a line (a writer that ignores the index leaves it behind).
      const std::size_t next = std::stoul(r[1]);
      EXPECT_TRUE(next <= contents[r[0]].size() && (next == 0 || contents[r[0]][next - 1] == '\n'))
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

// ---- the table ------------------------------------------------------------------------------

// Where the switch is killed: the relay write, the way back to the own account, or the roll back
// that recovery runs after the relay write was killed with its second batch rewritten but not
// committed.
enum class Scenario { kRelayWrite, kWayBack, kRollBack };
const char* const kScenarioNames[] = {"relay_write", "way_back", "roll_back"};

struct Harness {
  testing::TempDir root;
  fs::path home = root / ".codex";
  fs::path record = root / "record";
  std::map<Scenario, fs::path> starts = {{Scenario::kRelayWrite, root / "own"}, {Scenario::kWayBack, root / "relay"}};
  std::string relay = testing::relay_template_text();
  Expected expected;

  Harness() {
    limit_descriptors();
    testing::make_codex_home(home, home_spec());
    testing::CodexHomeBuilder(home).config(testing::config_variants::kOwn).login();
    expected = template_expectations(home);
    save(starts[Scenario::kRelayWrite]);
    EXPECT_EQ(in_child([&] { return switch_once(Scenario::kRelayWrite) ? 0 : 1; }), 0);
    save(starts[Scenario::kWayBack]);
  }
  void save(const fs::path& copy) {
    fs::remove_all(copy);
    fs::copy(home, copy, fs::copy_options::recursive);
  }
  void load(const fs::path& copy) {
    fs::remove_all(home);
    fs::remove(record);
    fs::copy(copy, home, fs::copy_options::recursive);
  }
  bool switch_once(Scenario scenario) {
    if (scenario == Scenario::kWayBack) return restore_own_account(home, kRelayProvider, "2").has_value();
    return write_config_pair(home, relay, kToken, "1").has_value();
  }
  Status recover() {
    auto lock = operation_lock(home);
    return lock ? recover_pending(home) : Status(fail(lock.error()));
  }
  // What is killed in `scenario`.
  bool run(Scenario scenario) {
    return scenario == Scenario::kRollBack ? recover().has_value() : switch_once(scenario);
  }
  // The steps of one run, whole, in a child, by name.
  std::vector<std::string> steps(Scenario scenario) {
    const int status = in_child([&] {
      StepCounter counter(0);
      const bool ok = run(scenario);
      std::ofstream out(record);
      for (const auto& name : counter.names()) out << name << "\n";
      return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    std::vector<std::string> names;
    std::ifstream in(record);
    for (std::string name; in >> name;) names.push_back(name);
    fs::remove(record);
    return names;
  }
  // Runs `scenario` in a child until step `n`, where it is killed or, `running`, `at_step` runs
  // and the run goes on. Returns the child's exit status.
  int run_until(Scenario scenario, int n, bool running, const std::function<void()>& at_step) {
    return in_child([&] {
      StepCounter counter(n, [&] {
        if (!running) ::_exit(kCrashed);
        at_step();
      });
      return run(scenario) ? kFinished : kFailed;
    });
  }
};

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

}  // namespace
}  // namespace oxtaven::real_codex_config
