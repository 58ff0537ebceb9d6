#pragma once
// How store operations turn database-layer failures into the one storage failure message, and run
// their work as one transaction: stored whole or not at all.

#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "sqlite/connection.h"
#include "store/storage_failure.h"

namespace larkwell {

// A database-layer failure (SQLite's text, or a row that cannot be read) as the user message.
inline Error storage_failure(const Error& cause) { return fail(storage_failure_message(cause.message)); }

// Passes a value through; a failure becomes the storage failure message.
template <class T>
Result<T> storage(Result<T> result) {
  if (!result.ok()) return storage_failure(result.error());
  return result;
}

// Runs one cached statement with its parameters; a failure becomes the storage failure message.
template <class... Args>
Status run_statement(sqlite::Connection& db, std::string_view sql, const Args&... args) {
  auto run = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement, db.cached(sql));
    LARKWELL_TRY_STATUS(statement.bind_all(args...));
    return statement.run();
  };
  return storage(run());
}

enum class TransactionKind {
  deferred,   // the write lock is taken at the first write
  immediate,  // for read-and-extend writes, so the value read cannot change before it is written
};

// BEGIN; body(); COMMIT. After any failure, ROLLBACK runs while the connection is still inside a
// transaction (its own failure ignored) and the body's message, or the storage failure message of
// BEGIN or COMMIT, is returned. The connection's commit watcher, when it has one, is told before
// the COMMIT and when it failed.
// Inside a transaction already (a caller that writes many records as one), the body runs under a
// savepoint instead: a failure takes back the body's writes alone, and what it wrote is committed,
// or not, with the enclosing transaction.
template <class Body>
auto in_transaction(sqlite::Connection& db, Body&& body, TransactionKind kind = TransactionKind::deferred)
    -> decltype(body()) {
  using R = decltype(body());
  if (db.in_transaction()) {
    Status marked = db.execute("SAVEPOINT larkwell_nested");
    if (!marked.ok()) return storage_failure(marked.error());
    R result = body();
    if (!result.ok()) {
      // Writes that cannot be taken back alone take the enclosing transaction with them, so that
      // no half of the body is ever committed.
      if (!db.execute("ROLLBACK TO larkwell_nested").ok() || !db.execute("RELEASE larkwell_nested").ok())
        db.rollback_if_open();
      return result;
    }
    Status released = db.execute("RELEASE larkwell_nested");
    if (!released.ok()) return storage_failure(released.error());
    return result;
  }
  Status begun = db.execute(kind == TransactionKind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!begun.ok()) {
    db.rollback_if_open();
    return storage_failure(begun.error());
  }
  R result = body();
  if (!result.ok()) {
    db.rollback_if_open();
    return result;
  }
  if (auto* watcher = db.commit_watcher()) watcher->before_commit(db);
  Status committed = db.execute("COMMIT");
  if (!committed.ok()) {
    if (auto* watcher = db.commit_watcher()) watcher->commit_failed();
    db.rollback_if_open();
    return storage_failure(committed.error());
  }
  return result;
}

}  // namespace larkwell
