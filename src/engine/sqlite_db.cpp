/*
 * Wraps SQLite connections, statements and transactions so that failures come back as error
 * strings. Database::run and Database::query share one path: prepare, bind the parameters in
 * order, then step. open_app_store creates the data folder, opens the file in it and runs the
 * schema. A Transaction keeps a plain pointer to its Database, which must therefore neither move
 * nor be destroyed while the transaction is open.
 */
#include "engine/sqlite_db.hpp"

#include <limits>
#include <system_error>

#include "core/result.hpp"
#include "platform/app_dirs.hpp"

namespace vornix::sqlite {

Result<void> Statement::bind_text(int index, std::string_view value) {
  // SQLite takes the length as an int. The text comes from the code because no call has failed on
  // the connection, whose own message would be unrelated.
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(std::string(sqlite3_errstr(SQLITE_TOOBIG)));
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may go away before the statement
  // runs.
  if (sqlite3_bind_text(statement_.get(), index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    return std::unexpected(std::string(sqlite3_errmsg(db_)));
  }
  return {};
}

Result<bool> Statement::step() {
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

std::string Statement::column_text(int column) const {
  const auto* text = sqlite3_column_text(statement_.get(), column);
  if (text == nullptr) return {};
  // The size is asked for after the text, since the conversion to text can change it. Using it
  // keeps embedded zero bytes.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

Result<Database> Database::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Wrapped before the code is checked, because SQLite usually returns a handle even when the open
  // fails, and that handle must be closed too.
  Database db(raw);
  if (raw == nullptr) return std::unexpected(std::string(sqlite3_errstr(code)));
  if (code != SQLITE_OK) return std::unexpected(db.last_error());
  sqlite3_extended_result_codes(raw, 1);
  if (sqlite3_busy_timeout(raw, kBusyTimeoutMs) != SQLITE_OK) return std::unexpected(db.last_error());
  return db;
}

Result<void> Database::exec(const char* sql) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

// Compiles just the first statement in `sql`; exec() is the one that runs several.
Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(last_error());
  }
  return Statement(db_.get(), raw);
}

namespace {

// Binds from left to right starting at ?1. A parameter left without a value reads as NULL.
Result<Statement> prepare_bound(Database& db, std::string_view sql, std::initializer_list<std::string_view> params) {
  auto statement = db.prepare(sql);
  if (!statement) return statement;
  int index = 1;
  for (std::string_view param : params) {
    if (auto bound = statement->bind_text(index++, param); !bound) return std::unexpected(std::move(bound.error()));
  }
  return statement;
}

}  // namespace

Result<void> Database::run(std::string_view sql, std::initializer_list<std::string_view> params) {
  auto statement = prepare_bound(*this, sql, params);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return statement->run();
}

Result<std::vector<std::vector<std::string>>> Database::query(std::string_view sql,
                                                              std::initializer_list<std::string_view> params) {
  auto statement = prepare_bound(*this, sql, params);
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::vector<std::vector<std::string>> rows;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return rows;
    const int columns = statement->column_count();
    auto& texts = rows.emplace_back();
    for (int column = 0; column < columns; ++column) texts.push_back(statement->column_text(column));
  }
}

std::string Database::last_error() const { return sqlite3_errmsg(db_.get()); }

Result<Transaction> Transaction::begin(Database& db, const char* begin_sql) {
  // When this fails no Transaction exists, so no ROLLBACK is sent.
  if (auto started = db.exec(begin_sql); !started) return std::unexpected(std::move(started.error()));
  return Transaction(db);
}

Result<void> Transaction::commit() {
  // A second commit after a successful one does nothing.
  if (db_ == nullptr) return {};
  auto committed = db_->exec("COMMIT");
  // A COMMIT refused because the database is busy leaves the transaction open, and db_ stays set,
  // so the caller may also try again.
  if (!committed) return committed;  // the destructor rolls back
  db_ = nullptr;
  return {};
}

Transaction::~Transaction() {
  // The result is dropped: a destructor cannot report it, and SQLite may already have rolled back
  // by itself after a serious error.
  if (db_ != nullptr) (void)db_->exec("ROLLBACK");
}

Result<std::filesystem::path> app_store_dir() {
  auto dir = platform::app_data_dir();
  if (!dir) return std::unexpected(std::string("Could not determine the home directory."));
  return *dir;
}

Result<Database> open_app_store(std::string_view file_name, const char* schema_sql) {
  auto dir = app_store_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  std::error_code error;
  std::filesystem::create_directories(*dir, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  auto db = Database::open(*dir / file_name);
  if (!db) return db;
  // Runs at every open, so the schema must tolerate tables that already exist.
  if (auto created = db->exec(schema_sql); !created) return std::unexpected(std::move(created.error()));
  return db;
}

}  // namespace vornix::sqlite
