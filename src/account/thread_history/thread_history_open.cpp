#include <sys/stat.h>

#include <charconv>
#include <system_error>

#include "account/thread_history/thread_history_db.h"
#include "base/os_error.h"
#include "base/text.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNewerVersion = "当前 ChatGPT 会话数据库版本暂不支持迁移，原始数据已保留";
constexpr std::string_view kOtherStateVersion = "当前 ChatGPT 会话数据库版本暂不支持迁移，账号未切换";
constexpr std::string_view kUnknownSchema = "当前 ChatGPT 会话数据库结构暂不支持迁移，原始数据已保留";
constexpr std::string_view kSqliteSuffix = ".sqlite";

bool examinable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The version in `<prefix><digits>.sqlite`, or nullopt for any other name.
std::optional<std::uint32_t> database_version(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  if (rest.size() < 8 || !rest.ends_with(kSqliteSuffix)) return std::nullopt;
  std::string_view digits = rest.substr(0, rest.size() - kSqliteSuffix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// True when the home holds some `state_*.sqlite` other than the supported one.
Result<bool> has_other_state_database(const fs::path& codex_home) {
  std::error_code ec;
  fs::directory_iterator it(codex_home, ec);
  if (ec) return fail(os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = utf8_lossy(it->path().filename().native());
    if (name.starts_with("state_") && name.ends_with(kSqliteSuffix)) return true;
  }
  // An entry that cannot be read ends the walk like the end of the listing.
  return false;
}

Status attach_history(const Database& db, const fs::path& history) {
  auto stmt = Statement::prepare(db, "ATTACH DATABASE ?1 AS history");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, utf8_lossy(history.native())); !r) return r;
  if (auto r = stmt->run(); !r) return fail(r.error());
  return {};
}

}  // namespace

Status reject_newer_database(const fs::path& folder, std::string_view prefix, std::uint32_t current) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name)) continue;
    auto version = database_version(name, prefix);
    if (version && *version > current) return fail(std::string(kNewerVersion));
  }
  if (ec) return fail(os_error_text(ec));
  return {};
}

Result<std::optional<Database>> open(const fs::path& codex_home, ThreadHistoryTimings timings) {
  if (auto r = reject_newer_database(codex_home, "state_", 5); !r) return fail(r.error());
  fs::path path = codex_home / kStateDatabase;
  if (!examinable(path)) {
    auto other = has_other_state_database(codex_home);
    if (!other) return fail(other.error());
    if (*other) return fail(std::string(kOtherStateVersion));
    return std::optional<Database>{};
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) return fail(raw ? db.error_text() : std::string(sqlite3_errstr(rc)));
  if (sqlite3_busy_timeout(raw, static_cast<int>(timings.busy_timeout.count())) != SQLITE_OK)
    return fail(db.error_text());
  return std::optional<Database>(std::move(db));
}

Status validate_schema(const Database& db, bool history_attached) {
  std::vector<std::string_view> probes = {"SELECT id, rollout_path, model_provider FROM threads LIMIT 0"};
  if (history_attached) {
    probes.push_back(
        "SELECT rowid, thread_id, rollout_byte_offset, rollout_end_byte_offset FROM history.thread_turns LIMIT 0");
    probes.push_back(
        "SELECT rowid, thread_id, next_rollout_byte_offset FROM history.thread_history_projection_state LIMIT 0");
  }
  for (auto sql : probes)
    if (!Statement::prepare(db, sql)) return fail(std::string(kUnknownSchema));
  return {};
}

Result<std::optional<PreparedIndex>> prepare_index(const fs::path& codex_home, ThreadHistoryTimings timings,
                                                   bool begin) {
  auto opened = open(codex_home, timings);
  if (!opened) return fail(opened.error());
  if (!*opened) return std::optional<PreparedIndex>{};
  PreparedIndex index{std::move(**opened), false};
  if (auto r = reject_newer_database(codex_home, "thread_history_", 1); !r) return fail(r.error());
  fs::path history = codex_home / kHistoryDatabase;
  std::error_code ec;
  if (fs::exists(history, ec)) {
    if (auto r = attach_history(index.db, history); !r) return fail(r.error());
    index.history_attached = true;
  }
  if (auto r = validate_schema(index.db, index.history_attached); !r) return fail(r.error());
  if (begin)
    if (auto r = begin_write(index.db); !r) return fail(r.error());
  return std::optional<PreparedIndex>(std::move(index));
}

Status begin_write(Database& db) { return db.execute("BEGIN IMMEDIATE"); }

Status commit(Database& db) { return db.execute("COMMIT"); }

void rollback(Database& db) {
  if (db.handle() && !sqlite3_get_autocommit(db.handle())) (void)db.execute("ROLLBACK");
}

}  // namespace oxtaven::thread_provider
