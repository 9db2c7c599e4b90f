// The fixed statements on Codex's thread index. Parameters are positional only.
#include "account/thread_history/thread_history_db.h"

namespace oxtaven::thread_provider {

namespace {

// Prepares `sql` and binds the thread id (or provider) as text at `index`.
Result<Statement> with_text(const Database& db, std::string_view sql, int index, std::string_view text) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return stmt;
  if (auto r = stmt->bind_text(index, text); !r) return fail(r.error());
  return stmt;
}

}  // namespace

Result<std::optional<std::int64_t>> first_turn_start_between(const Database& db, std::string_view thread_id,
                                                             std::int64_t low, std::int64_t high, bool last) {
  auto stmt = with_text(db,
                        last ? "SELECT MAX(rollout_byte_offset) FROM history.thread_turns WHERE thread_id=?1 AND "
                               "rollout_byte_offset BETWEEN ?2 AND ?3"
                             : "SELECT MIN(rollout_byte_offset) FROM history.thread_turns WHERE thread_id=?1 AND "
                               "rollout_byte_offset BETWEEN ?2 AND ?3",
                        1, thread_id);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_int64(2, low); !r) return fail(r.error());
  if (auto r = stmt->bind_int64(3, high); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::int64_t>();
  return stmt->optional_integer(0);
}

Result<std::int64_t> count_turns(const Database& db, std::string_view thread_id,
                                       std::optional<std::int64_t> offset) {
  auto stmt = with_text(db,
                        offset ? "SELECT COUNT(*) FROM history.thread_turns WHERE thread_id=?1 AND "
                                 "rollout_byte_offset=?2"
                               : "SELECT COUNT(*) FROM history.thread_turns WHERE thread_id=?1",
                        1, thread_id);
  if (!stmt) return fail(stmt.error());
  if (offset)
    if (auto r = stmt->bind_int64(2, *offset); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::int64_t{0};
  return stmt->integer(0);
}

Result<std::int64_t> last_turn_rowid(const Database& db) {
  auto stmt = Statement::prepare(db, "SELECT COALESCE(MAX(rowid), 0) FROM history.thread_turns");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::int64_t{0};
  return stmt->integer(0);
}

namespace {
// Whether a row of the thread matches `sql`, whose ?2 and ?3 take `first` and `second`.
Result<bool> any_row(const Database& db, std::string_view sql, std::string_view thread_id, std::int64_t first,
                     std::int64_t second) {
  auto stmt = with_text(db, sql, 1, thread_id);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_int64(2, first); !r) return fail(r.error());
  if (auto r = stmt->bind_int64(3, second); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return false;
  auto count = stmt->integer(0);
  if (!count) return fail(count.error());
  return *count > 0;
}
}  // namespace

Result<bool> has_turn_spanning(const Database& db, std::string_view thread_id, std::int64_t start, std::int64_t end) {
  return any_row(db,
                 "SELECT COUNT(*) FROM history.thread_turns WHERE thread_id=?1 AND rollout_byte_offset=?2 AND "
                 "rollout_end_byte_offset=?3",
                 thread_id, start, end);
}

Result<bool> has_projection_at(const Database& db, std::string_view thread_id, std::int64_t rowid, std::int64_t next) {
  return any_row(db,
                 "SELECT COUNT(*) FROM history.thread_history_projection_state WHERE thread_id=?1 AND rowid=?2 AND "
                 "next_rollout_byte_offset=?3",
                 thread_id, rowid, next);
}

Result<std::vector<std::int64_t>> turn_starts_after(const Database& db, std::string_view thread_id, std::int64_t seen) {
  std::vector<std::int64_t> starts;
  auto stmt = with_text(db,
                        "SELECT DISTINCT rollout_byte_offset FROM history.thread_turns WHERE thread_id=?1 AND rowid>?2 "
                        "AND rollout_byte_offset>0 AND EXISTS (SELECT 1 FROM history.thread_turns WHERE thread_id=?1 "
                        "AND rowid<=?2 AND rollout_byte_offset>0) ORDER BY rollout_byte_offset",
                        1, thread_id);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_int64(2, seen); !r) return fail(r.error());
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return starts;
    auto start = stmt->integer(0);
    if (!start) return fail(start.error());
    starts.push_back(*start);
  }
}

namespace {
Result<std::vector<ThreadRow>> thread_rows(Result<Statement> stmt) {
  if (!stmt) return fail(stmt.error());
  std::vector<ThreadRow> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return rows;
    auto id = stmt->text(0);
    if (!id) return fail(id.error());
    auto path = stmt->text(1);
    if (!path) return fail(path.error());
    rows.push_back({std::move(*id), std::move(*path)});
  }
}
}  // namespace

Result<std::vector<ThreadRow>> threads_of_provider(const Database& db, std::string_view provider) {
  return thread_rows(with_text(db, "SELECT id, rollout_path FROM threads WHERE model_provider=?1", 1, provider));
}

Result<std::vector<ThreadRow>> all_threads(const Database& db) {
  return thread_rows(Statement::prepare(db, "SELECT id, rollout_path FROM threads"));
}

Result<OffsetSnapshot> snapshot_offsets(const Database& db, std::string_view thread_id) {
  OffsetSnapshot snapshot{std::string(thread_id), {}, {}};
  auto turns = with_text(
      db, "SELECT rowid, rollout_byte_offset, rollout_end_byte_offset FROM history.thread_turns WHERE thread_id=?1", 1,
      thread_id);
  if (!turns) return fail(turns.error());
  for (;;) {
    auto more = turns->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto rowid = turns->integer(0);
    if (!rowid) return fail(rowid.error());
    auto start = turns->optional_integer(1);
    if (!start) return fail(start.error());
    auto end = turns->optional_integer(2);
    if (!end) return fail(end.error());
    snapshot.turns.push_back({*rowid, *start, *end});
  }
  auto projections = with_text(
      db, "SELECT rowid, next_rollout_byte_offset FROM history.thread_history_projection_state WHERE thread_id=?1", 1,
      thread_id);
  if (!projections) return fail(projections.error());
  for (;;) {
    auto more = projections->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto rowid = projections->integer(0);
    if (!rowid) return fail(rowid.error());
    auto next = projections->optional_integer(1);
    if (!next) return fail(next.error());
    snapshot.projections.push_back({*rowid, *next});
  }
  return snapshot;
}

Status shift_offsets(const Database& db, std::string_view thread_id, std::int64_t delta, std::int64_t length) {
  struct Shift {
    std::string_view sql;
    bool up_to_end;
  };
  constexpr Shift statements[] = {
      {"UPDATE history.thread_turns SET rollout_byte_offset=CASE WHEN rollout_byte_offset>0 THEN "
       "rollout_byte_offset+?1 ELSE rollout_byte_offset END, rollout_end_byte_offset=CASE WHEN "
       "rollout_end_byte_offset>0 THEN rollout_end_byte_offset+?1 ELSE rollout_end_byte_offset END WHERE thread_id=?2",
       false},
      {"UPDATE history.thread_history_projection_state SET next_rollout_byte_offset=CASE WHEN "
       "next_rollout_byte_offset>0 AND next_rollout_byte_offset<>?3 THEN next_rollout_byte_offset+?1 ELSE "
       "next_rollout_byte_offset END WHERE thread_id=?2",
       true},
  };
  for (const auto& [sql, up_to_end] : statements) {
    auto stmt = Statement::prepare(db, sql);
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind_int64(1, delta); !r) return r;
    if (auto r = stmt->bind_text(2, thread_id); !r) return r;
    if (up_to_end)
      if (auto r = stmt->bind_int64(3, length); !r) return r;
    if (auto r = stmt->run(); !r) return fail(r.error());
  }
  return {};
}

Result<int> guarded_provider_update(const Database& db, std::string_view to, std::string_view thread_id,
                                    std::string_view from) {
  auto stmt = Statement::prepare(db, "UPDATE threads SET model_provider=?1 WHERE id=?2 AND model_provider=?3");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, to); !r) return fail(r.error());
  if (auto r = stmt->bind_text(2, thread_id); !r) return fail(r.error());
  if (auto r = stmt->bind_text(3, from); !r) return fail(r.error());
  return stmt->run();
}

Result<std::string> provider_of_thread(const Database& db, std::string_view thread_id) {
  auto stmt = with_text(db, "SELECT model_provider FROM threads WHERE id=?1", 1, thread_id);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return stmt->text(0);
}

Result<std::optional<ThreadState>> thread_state(const Database& db, std::string_view thread_id) {
  auto stmt = with_text(db, "SELECT model_provider, rollout_path FROM threads WHERE id=?1", 1, thread_id);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<ThreadState>();
  auto provider = stmt->text(0);
  if (!provider) return fail(provider.error());
  auto path = stmt->text(1);
  if (!path) return fail(path.error());
  return std::optional<ThreadState>(ThreadState{std::move(*provider), std::move(*path)});
}

Status provider_restore(const Database& db, std::string_view provider, std::string_view thread_id) {
  auto stmt = Statement::prepare(db, "UPDATE threads SET model_provider=?1 WHERE id=?2");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, provider); !r) return r;
  if (auto r = stmt->bind_text(2, thread_id); !r) return r;
  if (auto r = stmt->run(); !r) return fail(r.error());
  return {};
}

namespace {

constexpr std::string_view kTurnRestore =
    "UPDATE history.thread_turns SET rollout_byte_offset=?1, rollout_end_byte_offset=?2 WHERE rowid=?3 AND "
    "thread_id=?4";
constexpr std::string_view kProjectionRestore =
    "UPDATE history.thread_history_projection_state SET next_rollout_byte_offset=?1 WHERE rowid=?2 AND thread_id=?3";

Result<int> run_turn_restore(Statement& stmt, const TurnOffsets& turn, std::string_view thread_id) {
  if (auto r = stmt.bind_optional(1, turn.start); !r) return fail(r.error());
  if (auto r = stmt.bind_optional(2, turn.end); !r) return fail(r.error());
  if (auto r = stmt.bind_int64(3, turn.rowid); !r) return fail(r.error());
  if (auto r = stmt.bind_text(4, thread_id); !r) return fail(r.error());
  return stmt.run();
}

Result<int> run_projection_restore(Statement& stmt, const ProjectionOffset& projection, std::string_view thread_id) {
  if (auto r = stmt.bind_optional(1, projection.next); !r) return fail(r.error());
  if (auto r = stmt.bind_int64(2, projection.rowid); !r) return fail(r.error());
  if (auto r = stmt.bind_text(3, thread_id); !r) return fail(r.error());
  return stmt.run();
}

}  // namespace

Result<int> turn_restore(const Database& db, const TurnOffsets& turn, std::string_view thread_id) {
  auto stmt = Statement::prepare(db, kTurnRestore);
  if (!stmt) return fail(stmt.error());
  return run_turn_restore(*stmt, turn, thread_id);
}

Result<int> projection_restore(const Database& db, const ProjectionOffset& projection, std::string_view thread_id) {
  auto stmt = Statement::prepare(db, kProjectionRestore);
  if (!stmt) return fail(stmt.error());
  return run_projection_restore(*stmt, projection, thread_id);
}

Result<OffsetRestore> OffsetRestore::prepare(const Database& db) {
  auto turns = Statement::prepare(db, kTurnRestore);
  if (!turns) return fail(turns.error());
  auto projections = Statement::prepare(db, kProjectionRestore);
  if (!projections) return fail(projections.error());
  return OffsetRestore(std::move(*turns), std::move(*projections));
}

Result<int> OffsetRestore::turn(const TurnOffsets& turn, std::string_view thread_id) {
  turns_.reset();
  return run_turn_restore(turns_, turn, thread_id);
}

Result<int> OffsetRestore::projection(const ProjectionOffset& projection, std::string_view thread_id) {
  projections_.reset();
  return run_projection_restore(projections_, projection, thread_id);
}

}  // namespace oxtaven::thread_provider

namespace oxtaven::thread_provider {

Status hand_back_thread_offsets(const Database& db, std::string_view thread_id) {
  for (std::string_view sql : {"DELETE FROM history.thread_turns WHERE thread_id=?1",
                               "DELETE FROM history.thread_history_projection_state WHERE thread_id=?1"}) {
    auto stmt = with_text(db, sql, 1, thread_id);
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->run(); !r) return fail(r.error());
  }
  return {};
}

}  // namespace oxtaven::thread_provider
