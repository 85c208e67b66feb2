// A thin RAII layer over SQLite for the local stores: one connection per command,
// prepared statements with positional parameters, and transactions that roll back
// unless committed. Failures carry SQLite's own error text unchanged.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornix::sqlite {

template <typename T>
using Result = std::expected<T, std::string>;

// Lock waits of other connections are bounded by this timeout.
inline constexpr int kBusyTimeoutMs = 5000;

class Statement {
 public:
  // Binds text to the 1-based positional parameter ?index.
  Result<void> bind_text(int index, std::string_view value);
  // Advances to the next row: true when a row is available, false when done.
  Result<bool> step();
  // Runs a statement that returns no rows to completion.
  Result<void> run();
  // The column's bytes as text (empty for NULL).
  std::string column_text(int column) const;
  int column_count() const { return sqlite3_column_count(statement_.get()); }

 private:
  friend class Database;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

class Database {
 public:
  // Opens `file` for reading and writing, creating it if absent, with extended result codes
  // and the busy timeout.
  static Result<Database> open(const std::filesystem::path& file);

  // Runs one or more statements without parameters or rows.
  Result<void> exec(const char* sql);
  Result<Statement> prepare(std::string_view sql);
  // Runs `sql` with `params` bound to ?1, ?2, ... to completion.
  Result<void> run(std::string_view sql, std::initializer_list<std::string_view> params = {});
  // Runs a query with `params` bound to ?1, ?2, ...; every row as the text of its columns.
  Result<std::vector<std::vector<std::string>>> query(std::string_view sql,
                                                      std::initializer_list<std::string_view> params = {});
  // SQLite's text for the connection's last error.
  std::string last_error() const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// A transaction that rolls back on destruction unless commit() succeeded.
class Transaction {
 public:
  // `begin_sql` is "BEGIN DEFERRED" or "BEGIN IMMEDIATE".
  static Result<Transaction> begin(Database& db, const char* begin_sql);
  Result<void> commit();

  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_;  // null once committed or rolled back
};

// Opens `file_name` in the application data folder, creating the folder with its missing
// ancestors, then runs the store's schema statement.
Result<Database> open_app_store(std::string_view file_name, const char* schema_sql);

// The application data folder; the text of the failure when the home folder is unknown.
Result<std::filesystem::path> app_store_dir();

}  // namespace vornix::sqlite
