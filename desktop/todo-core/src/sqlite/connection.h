#pragma once
// A small C++ layer over sqlite3, shared by the task store and the attachment index.
//
//   auto db = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE);   // Result<Connection>
//   LARKWELL_TRY_STATUS(db->execute("BEGIN DEFERRED"));
//   LARKWELL_TRY(auto stmt, db->cached("SELECT value FROM app_preferences WHERE key=?1"));
//   LARKWELL_TRY_STATUS(stmt.bind(1, key));
//   LARKWELL_TRY(bool row, stmt.step());
//   if (row) value = stmt.column_text(0);
//
// Every failure carries SQLite's own error text (sqlite3_errmsg), which callers wrap into their
// user messages. A Connection is move-only and closes itself; it is used by one thread at a time.
// Statements from `prepare` own their sqlite3_stmt; statements from `cached` borrow one from the
// connection's cache and are reset and unbound when the borrower lets go, so they must not outlive
// the connection.

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell::sqlite {

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as ?1, ?2 in the SQL text.
  Status bind(int index, std::string_view text);
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, std::int64_t value);
  Status bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Status bind(int index, std::nullopt_t);
  Status bind(int index, const std::optional<std::string>& text);
  // Text the caller keeps, unchanged, until the statement is reset: SQLite reads it in place
  // instead of copying it first.
  Status bind_kept(int index, std::string_view text);
  Status bind_kept(int index, const std::string& text) { return bind_kept(index, std::string_view(text)); }
  Status bind_kept(int index, const std::optional<std::string>& text);

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... Args>
  Status bind_all(const Args&... args) {
    int index = 0;
    Status status;
    ((status.ok() ? (void)(status = bind(++index, args)) : (void)0), ...);
    return status;
  }

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until done, ignoring rows (for statements run for their effect).
  Status run();
  // Back to the start, bindings cleared.
  void reset();

  int column_count() const;
  int column_type(int column) const;  // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL, ...
  bool is_null(int column) const { return column_type(column) == SQLITE_NULL; }
  std::int64_t column_int64(int column) const;
  std::string column_text(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::string column_name(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }
  bool valid() const { return stmt_ != nullptr; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, bool owned) : stmt_(stmt), owned_(owned) {}
  Error error() const;
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = true;
};

class Connection {
 public:
  // Opens `path` with the given SQLITE_OPEN_* flags. A failure closes the half-opened handle and
  // carries SQLite's text.
  static Result<Connection> open(const std::string& path, int flags);

  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* raw() const { return db_; }
  void close();

  // Runs one or more statements separated by ";" (sqlite3_exec); rows are discarded.
  Status execute(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // The statement for `sql` from this connection's cache, prepared on first use.
  Result<Statement> cached(std::string_view sql);

  // The first column of the first row as an integer (fails when there is no row).
  Result<std::int64_t> query_int64(std::string_view sql);
  // The first column of the first row as text; no value when there is no row.
  Result<std::optional<std::string>> query_optional_text(std::string_view sql);
  Result<std::int64_t> user_version();
  // Whether the main database's table has the column, read from the schema SQLite holds (no
  // statement is compiled); false when the table is missing too.
  Result<bool> has_column(const std::string& table, const std::string& column);
  Status set_user_version(std::int64_t version);

  // True while an explicit transaction is open (SQLite is not in autocommit mode).
  bool in_transaction() const;
  // Executes ROLLBACK when a transaction is open; a failure of the rollback is ignored.
  void rollback_if_open();
  // The file of the main database, empty for an in-memory or temporary database.
  std::string main_file_name() const;
  Status set_busy_timeout_ms(int milliseconds);
  std::string last_error() const;
  // Rows inserted, changed or deleted through this connection since it opened, those of
  // triggers included.
  std::int64_t total_changes() const;

  // Told by the store's transactions (in_transaction) just before their COMMIT, and again when
  // that COMMIT failed: a reader of what a change left can read it there, inside the change's own
  // transaction, instead of beginning a read of its own right after the commit. One at a time;
  // none by default, and none on a connection moved in.
  class CommitWatcher {
   public:
    virtual void before_commit(Connection& db) = 0;
    virtual void commit_failed() = 0;

   protected:
    ~CommitWatcher() = default;
  };
  CommitWatcher* commit_watcher() const { return watcher_; }
  void set_commit_watcher(CommitWatcher* watcher) { watcher_ = watcher; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  void finalize_cache();

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
  CommitWatcher* watcher_ = nullptr;
};

// Copies the main database of `source` into the database at `target_path`, opened with
// `target_flags`, with SQLite's online backup, `pages_per_step` pages a step. Busy or locked ends
// the copy as a failure. The error carries SQLite's text.
Status online_backup(Connection& source, const std::string& target_path, int target_flags,
                     int pages_per_step = 100);

}  // namespace larkwell::sqlite
