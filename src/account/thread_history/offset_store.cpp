#include "account/thread_history/offset_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOffsetsChanged = "会话分页索引已变化，已保留恢复记录";
constexpr std::string_view kStoreBusy = "会话分页索引记录正被其他程序占用，已保留恢复记录，请稍后重试";
constexpr std::string_view kStoreReadOnly = "会话分页索引记录无法写入，已保留恢复记录，请确认 Codex 文件夹可写入后重试";
constexpr std::string_view kLegacyRecordPrefix = "restore-offsets-";

// A set is one thread's offsets at one moment: its migration snapshot, or the before or the
// after of its latest restore record. Rows keep the order the index returned them in.
enum Kind : std::int64_t { kSnapshot = 0, kBefore = 1, kAfter = 2 };

constexpr std::string_view kSchema[] = {
    "CREATE TABLE IF NOT EXISTS sets (id INTEGER PRIMARY KEY, thread_id TEXT NOT NULL, kind INTEGER NOT NULL, "
    "position INTEGER NOT NULL, UNIQUE (thread_id, kind))",
    "CREATE TABLE IF NOT EXISTS turns (set_id INTEGER NOT NULL, seq INTEGER NOT NULL, row INTEGER NOT NULL, "
    "start_offset INTEGER, end_offset INTEGER, PRIMARY KEY (set_id, seq)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS projections (set_id INTEGER NOT NULL, seq INTEGER NOT NULL, row INTEGER NOT NULL, "
    "next_offset INTEGER, PRIMARY KEY (set_id, seq)) WITHOUT ROWID",
    // How many of the journal's first `files` entries have a snapshot: one row, written with them.
    "CREATE TABLE IF NOT EXISTS noted (snapshots INTEGER NOT NULL)",
    // How many batches of restore records were ever committed here: one row, counted up with each.
    "CREATE TABLE IF NOT EXISTS written (batches INTEGER NOT NULL)",
};

// Beside the store, the count of record batches it held at its last commit, as the previous
// version noted it. A journal that counts the batches itself (`restore_batches`) is the authority:
// the note lies beside the store and a backup tool puts both back together.
constexpr std::string_view kWrittenName = "offsets.written";
constexpr std::uint64_t kWrittenMaxBytes = 32;

// Statements every read uses: preparing them checks that the store has the shape this program
// gives it.
constexpr std::string_view kProbes[] = {
    "SELECT id, thread_id, kind, position FROM sets LIMIT 0",
    "SELECT set_id, seq, row, start_offset, end_offset FROM turns LIMIT 0",
    "SELECT set_id, seq, row, next_offset FROM projections LIMIT 0",
};

Status bad_store() { return fail(std::string(kOffsetsChanged)); }

// A store whose content is not what this program writes gives the record text; a lock held past
// the wait and a store that cannot be written say so; other trouble reaching it (the disk,
// memory) keeps the library's text.
Status store_error(const Database& db) {
  switch (sqlite3_errcode(db.handle())) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return fail(std::string(kStoreBusy));
    case SQLITE_READONLY:
      return fail(std::string(kStoreReadOnly));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT:
    case SQLITE_FORMAT:
      return bad_store();
    default:
      return fail(db.error_text());
  }
}

Result<Statement> prepared(const Database& db, std::string_view sql) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return fail(store_error(db).error());
  return stmt;
}

bool regular_file(const fs::path& path, bool* present) {
  struct stat st {};
  *present = ::lstat(path.c_str(), &st) == 0;
  return *present && S_ISREG(st.st_mode);
}

fs::path legacy_record_path(const fs::path& folder, std::size_t n) {
  return folder / (std::string(kLegacyRecordPrefix) + std::to_string(n) + ".json");
}

// The records a roll back wrote before they moved into the store: each file holds each thread's
// offsets before the restore, then after it, in that order; later files win.
Status read_legacy_records(const fs::path& folder, std::unordered_map<std::string, RestoreRecord>& out) {
  for (std::size_t n = 0;; ++n) {
    const fs::path path = legacy_record_path(folder, n);
    bool present = false;
    regular_file(path, &present);
    if (!present) return {};
    auto text = fs_ops::read_file(path);
    if (!text) return fail(text.error());
    auto record = parse_pending(*text);
    if (!record) return bad_store();
    auto& snapshots = record->offsets;
    if (snapshots.size() % 2 != 0) return bad_store();
    for (std::size_t i = 0; i < snapshots.size(); i += 2) {
      if (snapshots[i].id != snapshots[i + 1].id) return bad_store();
      std::string id = snapshots[i].id;
      out.insert_or_assign(std::move(id), RestoreRecord{std::move(snapshots[i]), std::move(snapshots[i + 1])});
    }
  }
}

// Whether `position` names an entry of `pending.files` that is still there for `id`: a journal
// cut down to the entries its apply reached keeps no snapshot of the others.
bool listed(const Pending& pending, std::int64_t position, std::string_view id) {
  return position >= 0 && static_cast<std::uint64_t>(position) < pending.files.size() &&
         pending.files[static_cast<std::size_t>(position)].id == id;
}

// A journal of this version's format names its store only once the store holds what it needs.
bool needs_store(const Pending& pending) { return pending.format >= kJournalFormat && !pending.files.empty(); }

}  // namespace

Result<OffsetStore> OffsetStore::create(const fs::path& folder, ThreadHistoryTimings timings) {
  OffsetStore store;
  store.folder_ = folder;
  store.timings_ = timings;
  const fs::path path = folder / kOffsetStoreName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  ::close(fd);
  if (auto r = store.begin(); !r) return fail(r.error());
  return store;
}

Status OffsetStore::ensure_created(const fs::path& folder) {
  bool present = false;
  regular_file(folder / kOffsetStoreName, &present);
  if (present) return {};
  auto store = create(folder);
  if (!store) return fail(store.error());
  if (auto r = store->note_snapshots(0); !r) return r;
  return store->durable_commit();
}

Result<OffsetStore> OffsetStore::open(const Pending& pending, ThreadHistoryTimings timings) {
  OffsetStore store;
  store.timings_ = timings;
  if (!pending.temporary_backups) return store;
  store.folder_ = *pending.temporary_backups;
  if (auto r = read_legacy_records(store.folder_, store.legacy_records_); !r) return fail(r.error());
  if (auto r = store.ensure_open(false); !r) return fail(r.error());
  return store;
}

Status OffsetStore::check_complete(const Pending& pending) {
  if (!needs_store(pending)) return {};
  if (!db_) return bad_store();  // gone, empty, or never committed
  auto noted = prepared(*db_, "SELECT snapshots FROM noted");
  if (!noted) return fail(noted.error());
  auto row = noted->step();
  if (!row) return store_error(*db_);
  if (!*row) return bad_store();
  auto count = noted->integer(0);
  if (!count || *count < 0) return bad_store();
  // Every entry still listed among those the migration took a snapshot of must have one: a store
  // without them would read as a journal without snapshots and move rows it should restore.
  const std::size_t needed = std::min(static_cast<std::size_t>(*count), pending.files.size());
  std::vector<bool> found(needed, false);
  auto sets = prepared(*db_, "SELECT thread_id, position FROM sets WHERE kind=?1");
  if (!sets) return fail(sets.error());
  if (auto r = sets->bind_int64(1, kSnapshot); !r) return r;
  for (;;) {
    auto more = sets->step();
    if (!more) return store_error(*db_);
    if (!*more) break;
    auto id = sets->text(0);
    auto position = sets->integer(1);
    if (!id || !position) return bad_store();
    if (listed(pending, *position, *id) && static_cast<std::uint64_t>(*position) < needed)
      found[static_cast<std::size_t>(*position)] = true;
  }
  for (bool f : found)
    if (!f) return bad_store();
  auto expected = expected_batches(pending);
  if (!expected) return fail(expected.error());
  auto batches = written_batches();
  if (!batches) return fail(batches.error());
  if (*batches < *expected) return bad_store();
  return {};
}

Result<std::int64_t> OffsetStore::expected_batches(const Pending& pending) const {
  if (pending.restore_batches) {
    if (*pending.restore_batches > static_cast<std::uint64_t>(INT64_MAX)) return fail(bad_store().error());
    return static_cast<std::int64_t>(*pending.restore_batches);
  }
  bool present = false;
  const fs::path marker = folder_ / kWrittenName;
  if (!regular_file(marker, &present)) return present ? fail(bad_store().error()) : Result<std::int64_t>(0);
  auto text = fs_ops::read_regular_file_bounded(marker, kWrittenMaxBytes);
  if (!text) return fail(text.error());
  std::int64_t expected = 0;
  const char* end = text->data() + text->size();
  if (auto [at, ec] = std::from_chars(text->data(), end, expected); ec != std::errc() || at != end || expected < 0)
    return fail(bad_store().error());
  return expected;
}

Status OffsetStore::ensure_open(bool create_missing) {
  if (db_) return {};
  if (folder_.empty()) return fail(std::string(kOffsetsChanged));
  const fs::path path = folder_ / kOffsetStoreName;
  bool present = false;
  const bool regular = regular_file(path, &present);
  if (present && !regular) return bad_store();
  if (!present) {
    if (!create_missing) return {};
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error_text(errno));
    ::close(fd);
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) return raw ? store_error(db) : fail(std::string(sqlite3_errstr(rc)));
  // Another process may hold the store for a moment; wait for it as for the index.
  if (sqlite3_busy_timeout(raw, static_cast<int>(timings_.busy_timeout.count())) != SQLITE_OK)
    return store_error(db);
  // Each commit reaches the disk before it returns; the caller flushes the folder after it.
  if (auto r = db.execute("PRAGMA synchronous=FULL"); !r) return store_error(db);
  // A store this program never finished creating (stopped before its first commit) has no
  // tables yet and reads as empty; one with tables must have its shape.
  auto tables = prepared(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='sets'");
  if (!tables) return fail(tables.error());
  auto row = tables->step();
  if (!row) return store_error(db);
  auto count = tables->integer(0);
  if (!count) return bad_store();
  if (*count == 0 && !create_missing) return {};
  if (*count > 0)
    for (auto sql : kProbes)
      if (auto probe = prepared(db, sql); !probe) return fail(probe.error());
  db_ = std::move(db);
  return {};
}

Status OffsetStore::begin() {
  if (in_transaction_) return {};
  if (auto r = ensure_open(true); !r) return r;
  if (auto r = db_->execute("BEGIN IMMEDIATE"); !r) return store_error(*db_);
  in_transaction_ = true;
  for (auto sql : kSchema)
    if (auto r = db_->execute(sql); !r) return store_error(*db_);
  return {};
}

namespace {

Result<std::int64_t> insert_set(const Database& db, std::string_view id, Kind kind, std::int64_t position) {
  auto stmt = prepared(db, "INSERT INTO sets (thread_id, kind, position) VALUES (?1, ?2, ?3)");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, id); !r) return fail(r.error());
  if (auto r = stmt->bind_int64(2, kind); !r) return fail(r.error());
  if (auto r = stmt->bind_int64(3, position); !r) return fail(r.error());
  if (auto r = stmt->run(); !r) return fail(store_error(db).error());
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db.handle()));
}

Status insert_rows(const Database& db, std::int64_t set, const OffsetSnapshot& snapshot) {
  auto turns =
      prepared(db, "INSERT INTO turns (set_id, seq, row, start_offset, end_offset) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!turns) return fail(turns.error());
  std::int64_t seq = 0;
  for (const auto& t : snapshot.turns) {
    turns->reset();
    if (auto r = turns->bind_int64(1, set); !r) return r;
    if (auto r = turns->bind_int64(2, seq++); !r) return r;
    if (auto r = turns->bind_int64(3, t.rowid); !r) return r;
    if (auto r = turns->bind_optional(4, t.start); !r) return r;
    if (auto r = turns->bind_optional(5, t.end); !r) return r;
    if (auto r = turns->run(); !r) return store_error(db);
  }
  auto projections = prepared(db, "INSERT INTO projections (set_id, seq, row, next_offset) VALUES (?1, ?2, ?3, ?4)");
  if (!projections) return fail(projections.error());
  seq = 0;
  for (const auto& p : snapshot.projections) {
    projections->reset();
    if (auto r = projections->bind_int64(1, set); !r) return r;
    if (auto r = projections->bind_int64(2, seq++); !r) return r;
    if (auto r = projections->bind_int64(3, p.rowid); !r) return r;
    if (auto r = projections->bind_optional(4, p.next); !r) return r;
    if (auto r = projections->run(); !r) return store_error(db);
  }
  return {};
}

Result<OffsetSnapshot> read_set(const Database& db, std::int64_t set, std::string_view id) {
  OffsetSnapshot out{std::string(id), {}, {}};
  auto turns = prepared(db, "SELECT row, start_offset, end_offset FROM turns WHERE set_id=?1 ORDER BY seq");
  if (!turns) return fail(turns.error());
  if (auto r = turns->bind_int64(1, set); !r) return fail(r.error());
  for (;;) {
    auto more = turns->step();
    if (!more) return fail(store_error(db).error());
    if (!*more) break;
    auto rowid = turns->integer(0);
    auto start = turns->optional_integer(1);
    auto end = turns->optional_integer(2);
    if (!rowid || !start || !end) return fail(bad_store().error());
    out.turns.push_back({*rowid, *start, *end});
  }
  auto projections = prepared(db, "SELECT row, next_offset FROM projections WHERE set_id=?1 ORDER BY seq");
  if (!projections) return fail(projections.error());
  if (auto r = projections->bind_int64(1, set); !r) return fail(r.error());
  for (;;) {
    auto more = projections->step();
    if (!more) return fail(store_error(db).error());
    if (!*more) break;
    auto rowid = projections->integer(0);
    auto next = projections->optional_integer(1);
    if (!rowid || !next) return fail(bad_store().error());
    out.projections.push_back({*rowid, *next});
  }
  return out;
}

// The set of `kind` kept for `id`: its number and position.
Result<std::optional<std::pair<std::int64_t, std::int64_t>>> find_set(const Database& db, std::string_view id,
                                                                       Kind kind) {
  using Found = std::optional<std::pair<std::int64_t, std::int64_t>>;
  auto stmt = prepared(db, "SELECT id, position FROM sets WHERE thread_id=?1 AND kind=?2");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, id); !r) return fail(r.error());
  if (auto r = stmt->bind_int64(2, kind); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(store_error(db).error());
  if (!*row) return Found();
  auto set = stmt->integer(0);
  auto position = stmt->integer(1);
  if (!set || !position) return fail(bad_store().error());
  return Found(std::pair(*set, *position));
}

}  // namespace

Status OffsetStore::add_snapshot(std::size_t position, const OffsetSnapshot& snapshot) {
  if (auto r = begin(); !r) return r;
  auto set = insert_set(*db_, snapshot.id, kSnapshot, static_cast<std::int64_t>(position));
  if (!set) return fail(set.error());
  return insert_rows(*db_, *set, snapshot);
}

Status OffsetStore::add_record(const RestoreRecord& record) {
  if (auto r = begin(); !r) return r;
  const std::string& id = record.before.id;
  constexpr std::string_view kDrop[] = {
      "DELETE FROM turns WHERE set_id IN (SELECT id FROM sets WHERE thread_id=?1 AND kind>0)",
      "DELETE FROM projections WHERE set_id IN (SELECT id FROM sets WHERE thread_id=?1 AND kind>0)",
      "DELETE FROM sets WHERE thread_id=?1 AND kind>0",
  };
  for (auto sql : kDrop) {
    auto stmt = prepared(*db_, sql);
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind_text(1, id); !r) return r;
    if (auto r = stmt->run(); !r) return store_error(*db_);
  }
  for (auto [kind, snapshot] : {std::pair(kBefore, &record.before), std::pair(kAfter, &record.after)}) {
    auto set = insert_set(*db_, id, kind, 0);
    if (!set) return fail(set.error());
    if (auto r = insert_rows(*db_, *set, *snapshot); !r) return r;
  }
  records_added_ = true;
  return {};
}

Status OffsetStore::note_snapshots(std::size_t count) {
  if (auto r = begin(); !r) return r;
  if (auto r = db_->execute("DELETE FROM noted"); !r) return store_error(*db_);
  auto stmt = prepared(*db_, "INSERT INTO noted (snapshots) VALUES (?1)");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_int64(1, static_cast<std::int64_t>(count)); !r) return r;
  if (auto r = stmt->run(); !r) return store_error(*db_);
  return {};
}

Status OffsetStore::durable_commit() {
  committed_batches_.reset();
  if (!in_transaction_) return {};
  std::optional<std::int64_t> batches;
  if (records_added_) {
    for (auto sql : {"INSERT INTO written (batches) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM written)",
                     "UPDATE written SET batches = batches + 1"})
      if (auto r = db_->execute(sql); !r) return store_error(*db_);
    auto count = written_batches();
    if (!count) return fail(count.error());
    batches = *count;
  }
  if (auto r = db_->execute("COMMIT"); !r) return store_error(*db_);
  in_transaction_ = false;
  records_added_ = false;
  if (auto r = fs_ops::flush_path(folder_ / kOffsetStoreName); !r) return r;
  if (auto r = fs_ops::flush_path(folder_); !r) return r;
  committed_batches_ = batches;
  return {};
}

Result<std::int64_t> OffsetStore::written_batches() {
  auto stmt = prepared(*db_, "SELECT batches FROM written");
  // A store from before the count was kept has none.
  if (!stmt) return std::int64_t{0};
  auto row = stmt->step();
  if (!row) return fail(store_error(*db_).error());
  if (!*row) return std::int64_t{0};
  auto count = stmt->integer(0);
  if (!count || *count < 0) return fail(bad_store().error());
  return *count;
}

Result<bool> OffsetStore::has_snapshots(const Pending& pending) {
  if (!pending.offsets.empty()) return true;
  if (!db_) return false;
  auto stmt = prepared(*db_, "SELECT thread_id, position FROM sets WHERE kind=?1");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_int64(1, kSnapshot); !r) return fail(r.error());
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(store_error(*db_).error());
    if (!*more) return false;
    auto id = stmt->text(0);
    auto position = stmt->integer(1);
    if (!id || !position) return fail(bad_store().error());
    if (listed(pending, *position, *id)) return true;
  }
}

Result<std::optional<OffsetSnapshot>> OffsetStore::snapshot(const Pending& pending, std::string_view id) {
  using Found = std::optional<OffsetSnapshot>;
  // A journal from before the store holds its snapshots inline; the first of a thread counts.
  if (!pending.offsets.empty()) {
    for (const auto& s : pending.offsets)
      if (s.id == id) return Found(s);
    return Found();
  }
  if (!db_) return Found();
  auto set = find_set(*db_, id, kSnapshot);
  if (!set) return fail(set.error());
  if (!*set || !listed(pending, (*set)->second, id)) return Found();
  auto read = read_set(*db_, (*set)->first, id);
  if (!read) return fail(read.error());
  return Found(std::move(*read));
}

Result<bool> OffsetStore::has_record(std::string_view id) {
  if (db_) {
    auto before = find_set(*db_, id, kBefore);
    if (!before) return fail(before.error());
    if (*before) return true;
  }
  return legacy_records_.contains(std::string(id));
}

Result<std::optional<RestoreRecord>> OffsetStore::record(std::string_view id) {
  using Found = std::optional<RestoreRecord>;
  if (db_) {
    auto before = find_set(*db_, id, kBefore);
    if (!before) return fail(before.error());
    auto after = find_set(*db_, id, kAfter);
    if (!after) return fail(after.error());
    if (*before && *after) {
      auto b = read_set(*db_, (*before)->first, id);
      if (!b) return fail(b.error());
      auto a = read_set(*db_, (*after)->first, id);
      if (!a) return fail(a.error());
      return Found(RestoreRecord{std::move(*b), std::move(*a)});
    }
    if (*before || *after) return fail(std::string(kOffsetsChanged));
  }
  auto legacy = legacy_records_.find(std::string(id));
  if (legacy == legacy_records_.end()) return Found();
  return Found(legacy->second);
}

}  // namespace oxtaven::thread_provider
