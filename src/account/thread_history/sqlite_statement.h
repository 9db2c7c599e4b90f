#pragma once
// A thin owner of one SQLite connection and its prepared statements. Parameters are positional
// and bound by value; result columns are read strictly, so a value of another storage class
// fails the query instead of being converted.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxtaven::thread_provider {

// Owns a connection. Closing it while a transaction is open rolls that transaction back.
class Database {
 public:
  Database() = default;
  explicit Database(sqlite3* db) : db_(db) {}
  Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  sqlite3* handle() const { return db_; }
  // The library's text for the connection's last error.
  std::string error_text() const;
  // Runs a statement without parameters or rows to completion.
  Status execute(std::string_view sql);

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  // Errors: the library's text (a missing table or column shows here).
  static Result<Statement> prepare(const Database& db, std::string_view sql);

  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Status bind_text(int index, std::string_view text);
  Status bind_int64(int index, std::int64_t value);
  Status bind_optional(int index, std::optional<std::int64_t> value);

  // true while a row is available, false once the statement is done.
  Result<bool> step();
  // Steps to the end and returns how many rows the statement changed.
  Result<int> run();
  // Makes the statement ready to run again; new bindings replace the old ones.
  void reset();

  // Strict readers of the current row: TEXT only (valid UTF-8), INTEGER only, INTEGER or NULL.
  Result<std::string> text(int column) const;
  Result<std::int64_t> integer(int column) const;
  Result<std::optional<std::int64_t>> optional_integer(int column) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status bound(int rc);
  std::string type_error(int column) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace oxtaven::thread_provider
