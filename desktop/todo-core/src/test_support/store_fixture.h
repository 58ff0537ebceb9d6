#pragma once
// A temporary data folder with a real task store: the database file opened as the program opens it
// (schema version 16), or a fixture database of an older version opened without upgrading. Rows
// are written with plain SQL, so the store is tested against data it did not write itself.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "sqlite/connection.h"
#include "test_support/sandbox.h"

namespace larkwell::test {

// A value for a column: NULL, an integer or a text.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Columns = std::initializer_list<std::pair<std::string_view, SqlValue>>;

inline constexpr std::string_view kFixtureStamp = "2026-01-01T00:00:00.000Z";

// The temporary folder as the test program found it, before any sandbox replaced TMPDIR: where the
// per-program templates live.
const std::string& program_tmp();

// Inserts one row: the defaults, each replaced by a given column of the same name. A failure fails
// the test.
void insert_row(sqlite::Connection& db, std::string_view table, Columns defaults, Columns columns);
// A live pending task with every required column filled (stamps kFixtureStamp, version 1).
void insert_task_row(sqlite::Connection& db, std::string_view id, Columns columns = {});
// A reminder row of `task_id`; status "scheduled" and revision 0 unless given.
void insert_reminder_row(sqlite::Connection& db, std::string_view instance_id, std::string_view task_id,
                         Columns columns = {});

class StoreFixture {
 public:
  // `version` 15 opens a new store as the program does; 11 to 14 build that version's layout and
  // open it as it is.
  explicit StoreFixture(int version = 16);

  sqlite::Connection& db() { return db_; }
  const std::string& path() const { return path_; }

  // A live pending task with every required column filled (stamps kFixtureStamp, version 1), the
  // given columns replacing the defaults.
  void insert_task(std::string_view id, Columns columns = {});
  // A reminder row of `task_id`; status "scheduled" and revision 0 unless given.
  void insert_reminder(std::string_view instance_id, std::string_view task_id, Columns columns = {});
  void insert_preference(std::string_view key, std::string_view value);

  // Runs statements; a failure fails the test.
  void exec(std::string_view sql);
  // The value of `column` in the row of `table` whose first column equals `key` (every value as text).
  std::optional<std::string> value(std::string_view table, std::string_view key_column, std::string_view key,
                                   std::string_view column);
  std::optional<std::string> task_column(std::string_view id, std::string_view column) {
    return value("todo_tasks", "id", id, column);
  }
  std::int64_t version_of(std::string_view id);

 private:
  Sandbox sandbox_;
  std::string path_;
  sqlite::Connection db_;
};

}  // namespace larkwell::test
