#include "store/list.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/row.h"
#include "store/rows.h"
#include "store/storage.h"
#include "store/task_base_select.h"

namespace larkwell {

namespace {

constexpr std::string_view kVisibleWhere = " WHERE deleted_at IS NULL AND archived_at IS NULL";
constexpr std::string_view kArchivedWhere = " WHERE deleted_at IS NULL AND archived_at IS NOT NULL";
constexpr std::string_view kLiveWhere = " WHERE deleted_at IS NULL";
// Newest first by instant: stamps of this machine, of the service and of backups carry different
// offsets, whose texts do not sort as their instants do.
constexpr std::string_view kByUpdate = " ORDER BY instant_us(updated_at) DESC, updated_at DESC, id";
constexpr std::string_view kByArchive =
    " ORDER BY instant_us(archived_at) DESC, archived_at DESC, instant_us(updated_at) DESC, updated_at DESC, id";
constexpr std::string_view kLoadSuffix = " WHERE id = ?1 AND deleted_at IS NULL";

std::string task_select(std::string_view suffix) {
  std::string sql(task_base_select());
  sql += suffix;
  return sql;
}

// A task record is about a kilobyte: a list of thousands that grew by doubling would move every
// record into fresh memory several times over, which took a quarter of the list's time.
Result<std::size_t> count_rows(sqlite::Connection& db, std::string_view where) {
  std::string sql("SELECT count(*) FROM todo_tasks");
  sql += where;
  LARKWELL_TRY(sqlite::Statement statement, db.cached(sql));
  LARKWELL_TRY(bool found, statement.step());
  if (!found) return std::size_t{0};
  LARKWELL_TRY(std::int64_t count, Row(statement).integer(0));
  return static_cast<std::size_t>(count < 0 ? 0 : count);
}

Result<std::vector<TodoTask>> collect_rows(sqlite::Statement& statement, std::size_t expected) {
  std::vector<TodoTask> tasks;
  tasks.reserve(expected);
  std::optional<TaskRowColumns> columns;
  for (;;) {
    LARKWELL_TRY(bool more, statement.step());
    if (!more) return tasks;
    const Row row(statement);
    if (!columns) columns = TaskRowColumns::of(row);
    LARKWELL_TRY(TodoTask task, map_list_row(row, *columns));
    tasks.push_back(std::move(task));
  }
}

Result<std::vector<TodoTask>> list_tasks(sqlite::Connection& db, std::string_view where, std::string_view order) {
  auto read = [&]() -> Result<std::vector<TodoTask>> {
    LARKWELL_TRY(std::size_t expected, count_rows(db, where));
    std::string suffix(where);
    suffix += order;
    LARKWELL_TRY(sqlite::Statement statement, db.cached(task_select(suffix)));
    return collect_rows(statement, expected);
  };
  return storage(read());
}

}  // namespace

Result<std::vector<TodoTask>> list_visible_tasks(sqlite::Connection& db) {
  return list_tasks(db, kVisibleWhere, kByUpdate);
}

Result<std::vector<TodoTask>> list_archived_tasks(sqlite::Connection& db) {
  return list_tasks(db, kArchivedWhere, kByArchive);
}

Result<std::vector<TodoTask>> list_live_tasks(sqlite::Connection& db) {
  return list_tasks(db, kLiveWhere, kByUpdate);
}

Result<std::vector<TaskLabels>> list_visible_task_labels(sqlite::Connection& db) {
  auto read = [&]() -> Result<std::vector<TaskLabels>> {
    std::string sql("SELECT customer_name, category, status FROM todo_tasks");
    sql += kVisibleWhere;
    sql += kByUpdate;
    LARKWELL_TRY(sqlite::Statement statement, db.cached(sql));
    std::vector<TaskLabels> labels;
    for (;;) {
      LARKWELL_TRY(bool more, statement.step());
      if (!more) return labels;
      const Row row(statement);
      TaskLabels item;
      LARKWELL_TRY(item.customer_name, row.text(0));
      // Older rows may hold NULL for the category: that is no category.
      if (!statement.is_null(1)) {
        LARKWELL_TRY(item.category, row.text(1));
      }
      LARKWELL_TRY(std::string status, row.text(2));
      auto parsed = parse_todo_status(status);
      if (!parsed) return row.conversion_error(2, "unknown task status `" + status + "`");
      item.status = *parsed;
      labels.push_back(std::move(item));
    }
  };
  return storage(read());
}

Result<TodoTask> read_task_list_row(sqlite::Statement& statement, std::string_view id) {
  LARKWELL_TRY_STATUS(statement.bind(1, id));
  LARKWELL_TRY(bool found, statement.step());
  if (!found) return fail("query returned no rows");
  return map_list_row(Row(statement));
}

Result<TodoTask> load_live_task(sqlite::Connection& db, std::string_view id) {
  Result<sqlite::Statement> statement = db.cached(task_select(kLoadSuffix));
  if (!statement.ok()) return storage_failure(statement.error());
  // Only an absent row is the missing task; any other failure is the store's.
  Status bound = statement->bind(1, id);
  if (!bound.ok()) return storage_failure(bound.error());
  Result<bool> found = statement->step();
  if (!found.ok()) return storage_failure(found.error());
  if (!*found) return fail(std::string(kTaskMissingMessage));
  return storage(map_list_row(Row(*statement)));
}

}  // namespace larkwell
