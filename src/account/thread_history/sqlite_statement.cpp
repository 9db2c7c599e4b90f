#include "account/thread_history/sqlite_statement.h"

#include "base/text.h"

namespace oxtaven::thread_provider {

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

std::string Database::error_text() const { return db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(SQLITE_NOMEM); }

Status Database::execute(std::string_view sql) {
  auto stmt = Statement::prepare(*this, sql);
  if (!stmt) return fail(stmt.error());
  auto changed = stmt->run();
  if (!changed) return fail(changed.error());
  return {};
}

Result<Statement> Statement::prepare(const Database& db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(db.error_text());
  }
  return Statement(db.handle(), stmt);
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Status Statement::bound(int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(sqlite3_errmsg(db_));
}

Status Statement::bind_text(int index, std::string_view text) {
  return bound(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_int64(int index, std::int64_t value) { return bound(sqlite3_bind_int64(stmt_, index, value)); }

Status Statement::bind_optional(int index, std::optional<std::int64_t> value) {
  return value ? bind_int64(index, *value) : bound(sqlite3_bind_null(stmt_, index));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite3_errmsg(db_));
}

Result<int> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return fail(more.error());
    if (!*more) return sqlite3_changes(db_);
  }
}

void Statement::reset() {
  // Its result repeats the last step's error, which that step already reported.
  sqlite3_reset(stmt_);
}

namespace {
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}
}  // namespace

std::string Statement::type_error(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, column)) +
         " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

Result<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return fail(type_error(column));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  std::string value(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  if (!is_valid_utf8(value)) {
    const char* name = sqlite3_column_name(stmt_, column);
    return fail("Invalid UTF-8 text at index: " + std::to_string(column) + ", name: " + (name ? name : ""));
  }
  return value;
}

Result<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return fail(type_error(column));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>{};
  if (type != SQLITE_INTEGER) return fail(type_error(column));
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

}  // namespace oxtaven::thread_provider
