#pragma once
// Which tasks a change wrote: while a ChangedTaskRows lives, every row of the task table and of
// the reminder table that a statement on its connection inserts, changes or deletes is noted (by
// SQLite's update hook, which the triggers' own writes pass too), and afterwards the rows are read
// back as the ids of their tasks (a reminder row stands for its task). A window that heard of the
// change can then read those tasks again instead of the whole list. While one lives, another made
// on the same connection hears the rows instead, until it is gone.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "sqlite/connection.h"

namespace larkwell {

class ChangedTaskRows {
 public:
  // Past this many rows the change counts as one that may touch anything: reading each of its
  // tasks again is no cheaper than the list.
  static constexpr std::size_t kMostRows = 200;

  explicit ChangedTaskRows(sqlite::Connection& db);
  ~ChangedTaskRows();
  ChangedTaskRows(const ChangedTaskRows&) = delete;
  ChangedTaskRows& operator=(const ChangedTaskRows&) = delete;

  // Once the change is done: the ids of the tasks whose rows it wrote, each once, in the order
  // first written; none when it wrote more than kMostRows rows or deleted a row (whose task can
  // no longer be read back), and then a reader takes everything as changed.
  Result<std::optional<std::vector<std::string>>> task_ids();

 private:
  static void heard(void* self, int operation, const char* database, const char* table, sqlite3_int64 rowid);

  sqlite::Connection& db_;
  // The one that listened before this one, to listen again once this one is gone: SQLite hands
  // back only the earlier hook's argument, and only this class sets a hook.
  ChangedTaskRows* previous_ = nullptr;
  std::vector<sqlite3_int64> task_rows_;
  std::vector<sqlite3_int64> reminder_rows_;
  bool too_many_ = false;
};

}  // namespace larkwell
