#include "store/changed_rows.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace larkwell {

ChangedTaskRows::ChangedTaskRows(sqlite::Connection& db) : db_(db) {
  previous_ = static_cast<ChangedTaskRows*>(sqlite3_update_hook(db_.raw(), &ChangedTaskRows::heard, this));
}

ChangedTaskRows::~ChangedTaskRows() {
  sqlite3_update_hook(db_.raw(), previous_ != nullptr ? &ChangedTaskRows::heard : nullptr, previous_);
}

void ChangedTaskRows::heard(void* self, int operation, const char* database, const char* table,
                            sqlite3_int64 rowid) {
  auto* rows = static_cast<ChangedTaskRows*>(self);
  if (rows->too_many_) return;
  // The temporary database's tables (the label tally) carry no task of their own.
  if (std::strcmp(database, "main") != 0) return;
  const bool task = std::strcmp(table, "todo_tasks") == 0;
  if (!task && std::strcmp(table, "todo_reminders") != 0) return;
  if (operation == SQLITE_DELETE) {
    rows->too_many_ = true;
    return;
  }
  std::vector<sqlite3_int64>& seen = task ? rows->task_rows_ : rows->reminder_rows_;
  if (std::find(seen.begin(), seen.end(), rowid) != seen.end()) return;
  if (rows->task_rows_.size() + rows->reminder_rows_.size() >= kMostRows) {
    rows->too_many_ = true;
    return;
  }
  seen.push_back(rowid);
}

Result<std::optional<std::vector<std::string>>> ChangedTaskRows::task_ids() {
  if (too_many_) return std::optional<std::vector<std::string>>();
  std::vector<std::string> ids;
  std::unordered_set<std::string> taken;
  auto read = [&](std::string_view sql, const std::vector<sqlite3_int64>& rows) -> Result<bool> {
    LARKWELL_TRY(sqlite::Statement statement, db_.cached(sql));
    for (sqlite3_int64 row : rows) {
      LARKWELL_TRY_STATUS(statement.bind(1, static_cast<std::int64_t>(row)));
      LARKWELL_TRY(bool found, statement.step());
      // A row written and then taken back (a rolled-back part of the change) tells nothing sure.
      if (!found) return false;
      std::string id = statement.column_text(0);
      statement.reset();
      if (taken.insert(id).second) ids.push_back(std::move(id));
    }
    return true;
  };
  LARKWELL_TRY(bool tasks_read, read("SELECT id FROM main.todo_tasks WHERE rowid = ?1", task_rows_));
  if (!tasks_read) return std::optional<std::vector<std::string>>();
  LARKWELL_TRY(bool reminders_read,
               read("SELECT task_id FROM main.todo_reminders WHERE rowid = ?1", reminder_rows_));
  if (!reminders_read) return std::optional<std::vector<std::string>>();
  return std::optional<std::vector<std::string>>(std::move(ids));
}

}  // namespace larkwell
