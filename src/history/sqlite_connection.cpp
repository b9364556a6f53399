#include "history/sqlite_connection.h"

namespace quorvel::sqlite {

namespace {

int open_flags(connection::mode how) {
  switch (how) {
    case connection::mode::read_write_create:
      return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case connection::mode::read_write:
      return SQLITE_OPEN_READWRITE;
    case connection::mode::read_only:
      return SQLITE_OPEN_READONLY;
  }
  return SQLITE_OPEN_READONLY;
}

}  // namespace

connection::connection(const std::string& path, mode how) {
  const int code = sqlite3_open_v2(
      path.c_str(), &db_, open_flags(how) | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
  if (code != SQLITE_OK) {
    const std::string what = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw error(code, what);
  }
  sqlite3_extended_result_codes(db_, 1);
}

connection::~connection() {
  for (sqlite3_stmt* cached : {begin_, commit_, rollback_}) sqlite3_finalize(cached);
  sqlite3_close_v2(db_);
}

void connection::step_cached(sqlite3_stmt*& cached, const char* sql) {
  int code = cached != nullptr
                 ? SQLITE_OK
                 : sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr);
  if (code == SQLITE_OK) code = sqlite3_step(cached);
  if (cached != nullptr) sqlite3_reset(cached);
  if (code != SQLITE_DONE && code != SQLITE_OK) fail(code);
}

void connection::begin() { step_cached(begin_, "BEGIN IMMEDIATE"); }

void connection::commit() { step_cached(commit_, "COMMIT"); }

void connection::rollback() noexcept {
  if (sqlite3_get_autocommit(db_) != 0) return;
  try {
    step_cached(rollback_, "ROLLBACK");
  } catch (const error&) {
  }
}

void connection::fail(int code) const { throw error(code, sqlite3_errmsg(db_)); }

void connection::execute(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    const std::string what = message != nullptr ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    throw error(sqlite3_extended_errcode(db_), what);
  }
}

std::int64_t connection::integer(std::string_view sql) {
  statement query(*this, sql);
  return query.step() ? query.integer(0) : 0;
}

std::string connection::text(std::string_view sql) {
  statement query(*this, sql);
  return query.step() ? query.text(0) : std::string();
}

statement connection::prepare(std::string_view sql) { return statement(*this, sql); }

statement::statement(connection& db, std::string_view sql) : db_(&db) {
  const int code = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (code != SQLITE_OK) db.fail(code);
}

statement::~statement() { sqlite3_finalize(stmt_); }

statement& statement::bind(int index, std::int64_t value) {
  const int code = sqlite3_bind_int64(stmt_, index, value);
  if (code != SQLITE_OK) db_->fail(code);
  return *this;
}

statement& statement::bind(int index, std::string_view value) {
  const int code = sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                     SQLITE_TRANSIENT);
  if (code != SQLITE_OK) db_->fail(code);
  return *this;
}

statement& statement::bind_null(int index) {
  const int code = sqlite3_bind_null(stmt_, index);
  if (code != SQLITE_OK) db_->fail(code);
  return *this;
}

bool statement::step() {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  db_->fail(code);
}

void statement::run() {
  while (step()) {
  }
  reset();
}

void statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(stmt_, column);
  return bytes != nullptr
             ? std::string(reinterpret_cast<const char*>(bytes),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}

transaction::transaction(connection& db) : db_(db) { db_.begin(); }

transaction::~transaction() {
  if (open_) db_.rollback();
}

void transaction::commit() {
  db_.commit();
  open_ = false;
}

}  // namespace quorvel::sqlite
