// A thin RAII layer over SQLite's C API: one connection, prepared statements, and an error that
// carries SQLite's extended result code so that callers can tell a full disk from a damaged file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel::sqlite {

class error : public std::runtime_error {
public:
  error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }            // extended result code
  int primary() const { return code_ & 0xff; }  // SQLITE_FULL, SQLITE_CORRUPT, ...

private:
  int code_;
};

class statement;

class connection {
public:
  enum class mode { read_write_create, read_write, read_only };
  connection(const std::string& path, mode how);
  ~connection();
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  void execute(std::string_view sql);          // one or more statements without results
  std::int64_t integer(std::string_view sql);  // the first column of the first row, 0 if none
  std::string text(std::string_view sql);
  statement prepare(std::string_view sql);
  std::int64_t last_rowid() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }
  sqlite3* handle() const { return db_; }
  [[noreturn]] void fail(int code) const;

  // BEGIN IMMEDIATE, COMMIT and ROLLBACK, prepared once: a writer commits every second or two.
  void begin();
  void commit();
  void rollback() noexcept;

private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  void step_cached(sqlite3_stmt*& cached, const char* sql);
};

class statement {
public:
  statement(connection& db, std::string_view sql);
  ~statement();
  statement(statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
  }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;

  statement& bind(int index, std::int64_t value);
  statement& bind(int index, std::string_view value);
  statement& bind_null(int index);
  // Steps once: true when a row is ready, false when done. Throws on failure.
  bool step();
  // Steps to the end and resets, for statements without results.
  void run();
  void reset();

  int column_count() const { return sqlite3_column_count(stmt_); }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string text(int column) const;

private:
  connection* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE .. COMMIT, rolled back when left without commit().
class transaction {
public:
  explicit transaction(connection& db);
  ~transaction();
  transaction(const transaction&) = delete;
  transaction& operator=(const transaction&) = delete;
  void commit();

private:
  connection& db_;
  bool open_ = true;
};

}  // namespace quorvel::sqlite
