#include "store/list.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "records/task_json.h"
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
    " ORDER BY instant_us(archived_at) DESC, archived_at DESC, instant_us(updated_at) DESC, updated_at DESC, "
    "id";
constexpr std::string_view kLoadSuffix = " WHERE id = ?1 AND deleted_at IS NULL";

std::string task_select(std::string_view suffix) {
  std::string sql(task_base_select());
  sql += suffix;
  return sql;
}

// SQLite sorts whole result rows: sorting the list's rows moved every column (each one twice, by
// position and through todo_tasks.*) through its sorter, which spills to temporary files past a few
// megabytes, and took about half the list's time. So the order is taken from the sort keys alone
// into a table of the connection's own temporary database, whose key is the place in the list, and
// the rows are read in the order of that key, one look-up by rowid each, without a second sort. One
// read transaction covers both, so that every row comes from the snapshot the order was taken from.
constexpr std::string_view kOrderTable =
    "CREATE TEMP TABLE IF NOT EXISTS task_list_order (place INTEGER PRIMARY KEY, task INTEGER NOT NULL)";
constexpr std::string_view kClearOrder = "DELETE FROM temp.task_list_order";
constexpr std::string_view kOrderedRows =
    " JOIN temp.task_list_order AS list_order ON todo_tasks.rowid = list_order.task ORDER BY "
    "list_order.place";

// The list's SELECT: the base one's fixed columns, then of the later columns only those that the
// record reads and the table has, not every column a second time.
Result<std::string> ordered_rows_select(sqlite::Connection& db) {
  constexpr std::string_view kEveryColumn = "todo_tasks.* FROM todo_tasks";
  const std::string_view base = task_base_select();
  std::string sql(base.substr(0, base.rfind(kEveryColumn)));
  LARKWELL_TRY(sqlite::Statement later,
               db.cached("SELECT name FROM pragma_table_info('todo_tasks') WHERE name IN ('workflow', "
                         "'repeat', 'repeat_completion', 'repeat_source_id') ORDER BY cid"));
  for (;;) {
    LARKWELL_TRY(bool more, later.step());
    if (!more) break;
    sql += later.column_text(0);
    sql += ", ";
  }
  sql.resize(sql.size() - 2);
  sql += " FROM todo_tasks";
  sql += kOrderedRows;
  return sql;
}

// The number of rows, and each row's record given to `each` in the list's order.
template <class Each>
Result<std::size_t> for_each_row(sqlite::Connection& db, std::string_view where, std::string_view order,
                                 Each&& each) {
  auto read = [&]() -> Result<std::size_t> {
    LARKWELL_TRY_STATUS(db.execute(kOrderTable));
    LARKWELL_TRY_STATUS(db.execute(kClearOrder));
    // Into the emptied table the rows come in the order's own sequence and each takes the key one
    // above the last: a window's row numbers cost a tenth of the list more.
    std::string fill("INSERT INTO temp.task_list_order (task) SELECT rowid FROM todo_tasks");
    fill += where;
    fill += order;
    {
      LARKWELL_TRY(sqlite::Statement statement, db.cached(fill));
      LARKWELL_TRY_STATUS(statement.run());
    }
    const auto count = static_cast<std::size_t>(sqlite3_changes64(db.raw()));
    LARKWELL_TRY(std::string select, ordered_rows_select(db));
    LARKWELL_TRY(sqlite::Statement statement, db.cached(select));
    std::optional<TaskRowColumns> columns;
    for (;;) {
      LARKWELL_TRY(bool more, statement.step());
      if (!more) break;
      const Row row(statement);
      if (!columns) columns = TaskRowColumns::of(row);
      LARKWELL_TRY(TodoTask task, map_list_row(row, *columns));
      each(std::move(task), count);
    }
    statement.reset();
    LARKWELL_TRY_STATUS(db.execute(kClearOrder));
    return count;
  };
  if (db.in_transaction()) return read();
  LARKWELL_TRY_STATUS(db.execute("BEGIN DEFERRED"));
  Result<std::size_t> count = read();
  if (count.ok()) {
    if (Status committed = db.execute("COMMIT"); !committed.ok()) count = committed.error();
  }
  if (!count.ok()) db.rollback_if_open();
  return count;
}

Result<std::vector<TodoTask>> list_tasks(sqlite::Connection& db, std::string_view where,
                                         std::string_view order) {
  auto read = [&]() -> Result<std::vector<TodoTask>> {
    std::vector<TodoTask> tasks;
    LARKWELL_TRY_STATUS(for_each_row(db, where, order, [&](TodoTask&& task, std::size_t count) {
      // A task record is about a kilobyte: a list of thousands that grew by doubling would move
      // every record into fresh memory several times over.
      if (tasks.empty()) tasks.reserve(count);
      tasks.push_back(std::move(task));
    }));
    return tasks;
  };
  return storage(read());
}

Status write_rows(sqlite::Connection& db, std::string_view where, std::string_view order, std::string& out) {
  auto write = [&]() -> Status {
    out += '[';
    bool first = true;
    LARKWELL_TRY_STATUS(for_each_row(db, where, order, [&](TodoTask&& task, std::size_t count) {
      if (!first) out += ',';
      const std::size_t start = out.size();
      serialize_todo_task(task, out);
      if (!first) return;
      first = false;
      // The answer is sized once, from the first record and the number of rows, with half a record
      // to spare for each: a text that grew by doubling would copy tens of megabytes again, and
      // summing the rows' lengths beforehand read every row once more, a sixth of the list's time.
      // Capacity never written to takes no memory.
      const std::size_t record = out.size() - start + 1;
      out.reserve(out.size() + (count - 1) * (record + record / 2) + 1);
    }));
    out += ']';
    return {};
  };
  return storage(write());
}

}  // namespace

Status write_visible_tasks_json(sqlite::Connection& db, std::string& out) {
  return write_rows(db, kVisibleWhere, kByUpdate, out);
}

Status write_archived_tasks_json(sqlite::Connection& db, std::string& out) {
  return write_rows(db, kArchivedWhere, kByArchive, out);
}

Result<std::vector<TodoTask>> list_visible_tasks(sqlite::Connection& db) {
  return list_tasks(db, kVisibleWhere, kByUpdate);
}

Result<std::vector<TodoTask>> list_archived_tasks(sqlite::Connection& db) {
  return list_tasks(db, kArchivedWhere, kByArchive);
}

Result<std::vector<TodoTask>> list_live_tasks(sqlite::Connection& db) {
  return list_tasks(db, kLiveWhere, kByUpdate);
}

namespace {}  // namespace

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
  if (!*found) return fail(kTaskMissing, std::string(kTaskMissingMessage));
  return storage(map_list_row(Row(*statement)));
}

}  // namespace larkwell
