#pragma once
// Codex's thread index: `state_5.sqlite` (table `threads`) with `thread_history_1.sqlite`
// attached as `history` when it exists (byte offsets into the rollout files).
//
// Nothing here creates a database or writes on its own: every change runs inside the write
// transaction that the migration or its roll back opens with `prepare_index`, and dropping the
// connection before `commit` undoes it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/thread_history/sqlite_statement.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

inline constexpr std::string_view kStateDatabase = "state_5.sqlite";
inline constexpr std::string_view kHistoryDatabase = "thread_history_1.sqlite";

struct TurnOffsets {
  std::int64_t rowid = 0;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
  friend bool operator==(const TurnOffsets&, const TurnOffsets&) = default;
};

struct ProjectionOffset {
  std::int64_t rowid = 0;
  std::optional<std::int64_t> next;
  friend bool operator==(const ProjectionOffset&, const ProjectionOffset&) = default;
};

// The offsets of one thread, in the order the queries return them.
struct OffsetSnapshot {
  std::string id;
  std::vector<TurnOffsets> turns;
  std::vector<ProjectionOffset> projections;
  friend bool operator==(const OffsetSnapshot&, const OffsetSnapshot&) = default;
};

// Time-outs of the index connection; tests shorten them.
struct ThreadHistoryTimings {
  // How long a statement waits for a lock that Codex holds before it fails as busy.
  std::chrono::milliseconds busy_timeout{5000};
};

struct ThreadRow {
  std::string id;
  std::string rollout_path;
};

// Opens `state_5.sqlite` of the Codex home read-write, never creating it, with a 5 s busy
// time-out. nullopt when the home has no state database at all.
// Errors: the version refusals, the listing's system error text, the library's text.
Result<std::optional<Database>> open(const std::filesystem::path& codex_home, ThreadHistoryTimings timings = {});

// Refuses when `folder` holds `<prefix><n>.sqlite` with n above `current`. Names whose number
// does not parse as a 32-bit unsigned decimal (optional '+') are ignored.
Status reject_newer_database(const std::filesystem::path& folder, std::string_view prefix, std::uint32_t current);

// Prepares (never runs) a probe of every table and column used; any failure gives the schema
// refusal, dropping the library's text.
Status validate_schema(const Database& db, bool history_attached);

// An open connection inside BEGIN IMMEDIATE, ready for the migration or the roll back.
struct PreparedIndex {
  Database db;
  bool history_attached = false;
};

// The shared preparation: `open`, refuse a newer thread-history database, attach
// `thread_history_1.sqlite` when it exists, validate the schema, and begin unless `begin` is
// false (the caller then calls `begin_write` itself, later). nullopt when `open` finds no state
// database.
Result<std::optional<PreparedIndex>> prepare_index(const std::filesystem::path& codex_home,
                                                   ThreadHistoryTimings timings = {}, bool begin = true);

// BEGIN IMMEDIATE: takes the index's write lock now (waiting up to the busy time-out).
Status begin_write(Database& db);
Status commit(Database& db);
// Ends the open transaction without keeping its changes; failures are ignored because closing
// the connection rolls back as well.
void rollback(Database& db);

Result<std::vector<ThreadRow>> threads_of_provider(const Database& db, std::string_view provider);
// Every thread's row, whatever its provider.
Result<std::vector<ThreadRow>> all_threads(const Database& db);
Result<OffsetSnapshot> snapshot_offsets(const Database& db, std::string_view thread_id);
// Moves every offset above 0 of the thread by `delta`; 0, negative values and NULL stay, and so
// does the projection's progress at `length`, the end of the file as rewritten: Codex reads a
// conversation to its end to fork it, without its writer lock, so it may have read the new form
// before the rows moved.
Status shift_offsets(const Database& db, std::string_view thread_id, std::int64_t delta, std::int64_t length);

// Each returns the number of rows changed; the callers decide what count they require.
Result<int> guarded_provider_update(const Database& db, std::string_view to, std::string_view thread_id,
                                    std::string_view from);
Status provider_restore(const Database& db, std::string_view provider, std::string_view thread_id);
Result<int> turn_restore(const Database& db, const TurnOffsets& turn, std::string_view thread_id);
Result<int> projection_restore(const Database& db, const ProjectionOffset& projection, std::string_view thread_id);

// The turn and projection restores prepared once, for the many rows of one thread.
class OffsetRestore {
 public:
  static Result<OffsetRestore> prepare(const Database& db);
  Result<int> turn(const TurnOffsets& turn, std::string_view thread_id);
  Result<int> projection(const ProjectionOffset& projection, std::string_view thread_id);

 private:
  OffsetRestore(Statement turns, Statement projections) : turns_(std::move(turns)), projections_(std::move(projections)) {}
  Statement turns_;
  Statement projections_;
};

// The lowest (`last`: the highest) start offset from `low` to `high` (both included) of the
// thread's turn rows, if any.
Result<std::optional<std::int64_t>> first_turn_start_between(const Database& db, std::string_view thread_id,
                                                             std::int64_t low, std::int64_t high, bool last = false);

// How many turn rows the thread has (starting at `offset`, when given).
Result<std::int64_t> count_turns(const Database& db, std::string_view thread_id,
                                       std::optional<std::int64_t> offset);

// The highest row id of any turn row, 0 without any: a row Codex records later has a higher one.
Result<std::int64_t> last_turn_rowid(const Database& db);

// Whether one of the thread's turn rows starts at `start` and ends at `end`.
Result<bool> has_turn_spanning(const Database& db, std::string_view thread_id, std::int64_t start, std::int64_t end);

// Whether the thread's projection row `rowid` holds `next` as its progress.
Result<bool> has_projection_at(const Database& db, std::string_view thread_id, std::int64_t rowid, std::int64_t next);

// The starts above 0 of the thread's turn rows whose row id is above `seen`, lowest first, each
// once; none when no row of the thread at or below it is left (Codex derived them all again).
Result<std::vector<std::int64_t>> turn_starts_after(const Database& db, std::string_view thread_id, std::int64_t seen);

// Removes the thread's turn and projection rows, as Codex itself does before it derives them again
// from the rollout file: its next load reads the conversation from the start.
Status hand_back_thread_offsets(const Database& db, std::string_view thread_id);

// The provider of one thread. A missing row is an error.
Result<std::string> provider_of_thread(const Database& db, std::string_view thread_id);

// One thread's row as the index holds it now; none when Codex has deleted the thread.
struct ThreadState {
  std::string provider;
  std::string rollout_path;
};
Result<std::optional<ThreadState>> thread_state(const Database& db, std::string_view thread_id);

}  // namespace oxtaven::thread_provider
