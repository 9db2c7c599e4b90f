#include "support/codex_home_generator.h"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace oxtaven::testing {
namespace fs = std::filesystem;

namespace {

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

Db open_db(const fs::path& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Db db(raw, &sqlite3_close);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path.string() + ": " + sqlite3_errstr(rc));
  return db;
}

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error(sql + ": " + text);
  }
}

struct Insert {
  Insert(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Insert() { sqlite3_finalize(stmt_); }
  Insert& text(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Insert& number(int i, std::optional<std::int64_t> v) {
    if (v)
      sqlite3_bind_int64(stmt_, i, *v);
    else
      sqlite3_bind_null(stmt_, i);
    return *this;
  }
  void run() {
    if (sqlite3_step(stmt_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::string encoded(const std::string& text) { return nlohmann::json(text).dump(); }

std::string unicode_escaped(const std::string& text) {
  std::string out = "\"";
  char buf[8];
  for (unsigned char c : text) {
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    out += buf;
  }
  return out + "\"";
}

// One line of the conversation, padded with text to about `bytes` bytes, line feed included.
std::string body_line(const ThreadSpec& t, std::size_t index) {
  std::string head =
      R"({"timestamp":"2025-01-02T03:04:05.678Z","type":"response_item","payload":{"type":"message","role":")" +
      std::string(index % 2 ? "assistant" : "user") + R"(","content":[{"type":"output_text","text":")";
  std::string tail = "\"}]}}\n";
  std::string text = t.id + " line " + std::to_string(index) + " ";
  std::size_t fixed = head.size() + tail.size() + text.size();
  if (t.line_bytes > fixed) text.append(t.line_bytes - fixed, static_cast<char>('a' + index % 26));
  return head + text + tail;
}

fs::path rollout_path(const fs::path& home, const ThreadSpec& t) {
  std::string name = "rollout-2025-01-02T03-04-05-" + t.id + ".jsonl";
  return t.archived ? home / "archived_sessions" / name : home / "sessions/2025/01/02" / name;
}

}  // namespace

std::string session_header(const ThreadSpec& t) {
  const std::string& provider = t.header_provider ? *t.header_provider : t.provider;
  std::string value = t.shape == HeaderShape::kUnicodeEscaped ? unicode_escaped(provider) : encoded(provider);
  std::string key = t.shape == HeaderShape::kSpacedColon ? "\"model_provider\" : " : "\"model_provider\":";
  std::string spaces(t.shape == HeaderShape::kTrailingSpaces ? static_cast<std::size_t>(t.trailing_spaces) : 0, ' ');
  std::string type = t.shape == HeaderShape::kOtherType ? "turn_context" : "session_meta";
  std::string top = t.shape == HeaderShape::kTopLevelDuplicate ? key + value + "," : "";
  return R"({"timestamp":"2025-01-02T03:04:05.678Z",)" + top + R"("type":")" + type + R"(","payload":{"id":)" +
         encoded(t.header_id ? *t.header_id : t.id) +
         R"(,"timestamp":"2025-01-02T03:04:05.000Z","cwd":"/Users/dev/project","originator":"codex_cli_rs",)"
         R"("cli_version":"0.46.0","instructions":null,"source":"cli",)" +
         key + value + spaces + "}}\n";
}

std::vector<fs::path> make_codex_home(const fs::path& home, const HomeSpec& spec) {
  fs::create_directories(home);
  auto state = open_db(home / "state_5.sqlite", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (spec.wal) exec(state.get(), "PRAGMA journal_mode=WAL");
  exec(state.get(), "PRAGMA synchronous=OFF");  // fixtures need no durability; keeps tests fast
  exec(state.get(), "CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT NOT NULL, model_provider TEXT)");
  Db history(nullptr, &sqlite3_close);
  if (spec.history_database) {
    history = open_db(home / "thread_history_1.sqlite", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (spec.wal) exec(history.get(), "PRAGMA journal_mode=WAL");
    exec(history.get(), "PRAGMA synchronous=OFF");
    exec(history.get(),
         "CREATE TABLE thread_turns (thread_id TEXT NOT NULL, rollout_byte_offset INTEGER, "
         "rollout_end_byte_offset INTEGER)");
    exec(history.get(),
         "CREATE TABLE thread_history_projection_state (thread_id TEXT NOT NULL, next_rollout_byte_offset INTEGER)");
    // Codex looks these rows up by thread, as the migration does.
    exec(history.get(), "CREATE INDEX thread_turns_thread ON thread_turns (thread_id)");
    exec(history.get(), "CREATE INDEX projection_thread ON thread_history_projection_state (thread_id)");
    exec(history.get(), "BEGIN");
  }
  exec(state.get(), "BEGIN");
  Insert thread(state.get(), "INSERT INTO threads (id, rollout_path, model_provider) VALUES (?1, ?2, ?3)");
  std::optional<Insert> turn, projection;
  if (history) {
    turn.emplace(
        history.get(),
        "INSERT INTO thread_turns (thread_id, rollout_byte_offset, rollout_end_byte_offset) VALUES (?1, ?2, ?3)");
    projection.emplace(
        history.get(),
        "INSERT INTO thread_history_projection_state (thread_id, next_rollout_byte_offset) VALUES (?1, ?2)");
  }

  std::vector<fs::path> paths;
  for (const auto& t : spec.threads) {
    fs::path path = rollout_path(home, t);
    paths.push_back(path);
    thread.text(1, t.id).text(2, path.string()).text(3, t.provider).run();
    std::string content = session_header(t);
    std::int64_t offset = static_cast<std::int64_t>(content.size());
    if (turn) turn->text(1, t.id).number(2, 0).number(3, std::nullopt).run();  // the header's own turn
    std::size_t line = 0;
    for (std::size_t i = 0; i < t.turns; ++i) {
      std::int64_t start = offset;
      for (std::size_t k = 0; k < t.lines_per_turn; ++k) content += body_line(t, line++);
      offset = static_cast<std::int64_t>(content.size());
      if (turn) turn->text(1, t.id).number(2, start).number(3, offset).run();
    }
    if (projection) projection->text(1, t.id).number(2, offset).run();
    if (!t.write_file) continue;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  exec(state.get(), "COMMIT");
  if (history) exec(history.get(), "COMMIT");
  return paths;
}

void exec_sql(const fs::path& database, const std::string& sql) {
  auto db = open_db(database, SQLITE_OPEN_READWRITE);
  exec(db.get(), sql);
}

std::string dump_index(const fs::path& home) {
  auto db = open_db(home / "state_5.sqlite", SQLITE_OPEN_READONLY);
  std::vector<std::string> queries = {"SELECT 'threads', id, rollout_path, model_provider FROM threads ORDER BY id"};
  if (fs::exists(home / "thread_history_1.sqlite")) {
    exec(db.get(), "ATTACH DATABASE '" + (home / "thread_history_1.sqlite").string() + "' AS history");
    queries.push_back(
        "SELECT 'turn', rowid, thread_id, rollout_byte_offset, rollout_end_byte_offset FROM history.thread_turns "
        "ORDER BY rowid");
    queries.push_back(
        "SELECT 'projection', rowid, thread_id, next_rollout_byte_offset FROM history.thread_history_projection_state "
        "ORDER BY rowid");
  }
  std::ostringstream out;
  for (const auto& sql : queries) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db.get()));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) out << '|';
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_NULL:
            out << "NULL";
            break;
          case SQLITE_INTEGER:
            out << sqlite3_column_int64(stmt, i);
            break;
          default:
            out << '\'' << reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)) << '\'';
        }
      }
      out << '\n';
    }
    sqlite3_finalize(stmt);
  }
  return out.str();
}

std::map<std::string, std::string> read_tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[fs::relative(entry.path(), folder).string()] = bytes.str();
  }
  return files;
}

}  // namespace oxtaven::testing
