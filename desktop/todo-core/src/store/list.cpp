#include "store/list.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>

#include "json/writer.h"
#include "records/task_json.h"
#include "records/todo_status.h"
#include "records/workflow.h"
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

// The base SELECT's fixed columns, then of the later columns only those that the record reads and
// the table has, not every column a second time; FROM todo_tasks, to which the caller adds.
Result<std::string> record_rows_select(sqlite::Connection& db) {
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
  return sql;
}

// The list's SELECT: the rows in the order table's order.
Result<std::string> ordered_rows_select(sqlite::Connection& db) {
  LARKWELL_TRY(std::string sql, record_rows_select(db));
  sql += kOrderedRows;
  return sql;
}

// `read` in one read transaction: the caller's, when one is open.
template <class Read>
auto in_read_transaction(sqlite::Connection& db, Read&& read) -> decltype(read()) {
  if (db.in_transaction()) return read();
  LARKWELL_TRY_STATUS(db.execute("BEGIN DEFERRED"));
  auto result = read();
  if (result.ok()) {
    if (Status committed = db.execute("COMMIT"); !committed.ok()) result = committed.error();
  }
  if (!result.ok()) db.rollback_if_open();
  return result;
}

// Takes the order of the rows of `where` into the order table, emptied first; the number of rows.
Result<std::size_t> fill_order(sqlite::Connection& db, std::string_view where, std::string_view order) {
  LARKWELL_TRY_STATUS(db.execute(kOrderTable));
  LARKWELL_TRY_STATUS(db.execute(kClearOrder));
  // Into the emptied table the rows come in the order's own sequence and each takes the key one
  // above the last: a window's row numbers cost a tenth of the list more.
  std::string fill("INSERT INTO temp.task_list_order (task) SELECT rowid FROM todo_tasks");
  fill += where;
  fill += order;
  LARKWELL_TRY(sqlite::Statement statement, db.cached(fill));
  LARKWELL_TRY_STATUS(statement.run());
  return static_cast<std::size_t>(sqlite3_changes64(db.raw()));
}

// The number of rows, and each row's record given to `each` in the list's order.
template <class Each>
Result<std::size_t> for_each_row(sqlite::Connection& db, std::string_view where, std::string_view order,
                                 Each&& each) {
  auto read = [&]() -> Result<std::size_t> {
    LARKWELL_TRY(const std::size_t count, fill_order(db, where, order));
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
  return in_read_transaction(db, read);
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

// The heads' SELECT: the columns read by position, then `workflow` where the table has it.
constexpr std::string_view kHeadColumns =
    "SELECT id, customer_name, category, status, created_at, received_at, start_at, due_at, urgent_at, "
    "waiting_at, completed_at, updated_at, reminder_at";
constexpr std::string_view kVisibleByIdSuffix =
    " WHERE id = ?1 AND deleted_at IS NULL AND archived_at IS NULL";

// Of a workflow state the lists read only its stage; the history, two fifths of a head, is the
// full record's. Most tasks share a few states (every new task the same one): a row whose text is
// the last one read is written as that one was, without reading it again.
struct LastWorkflow {
  std::string text;
  std::string written;
  bool known = false;
};

Status write_workflow(const Row& row, int column, LastWorkflow& last, json::Writer& w) {
  LARKWELL_TRY(std::string text, row.text(column));
  if (!last.known || text != last.text) {
    LARKWELL_TRY(std::optional<WorkflowTaskState> workflow, read_workflow_column(row));
    std::string written;
    if (workflow) {
      json::Writer(written).begin_object().key("stageId").value(workflow->stage_id).end_object();
    } else {
      json::Writer(written).null();
    }
    last = {std::move(text), std::move(written), true};
  }
  w.value_by([&](std::string& out) { out += last.written; });
  return {};
}

// One head as an array, its members in the order of the SELECT (the reminder after the workflow
// state, which earlier readers take at its place): a list of 100,000 heads with the members' names
// beside each would be nearly as long as the list itself.
Status write_head(const Row& row, std::optional<int> workflow_column, LastWorkflow& last, json::Writer& w) {
  LARKWELL_TRY(std::string status_text, row.text(3));
  const std::optional<TodoStatus> status = parse_todo_status(status_text);
  if (!status) return row.conversion_error(3, "unknown task status `" + status_text + "`");
  w.begin_array();
  LARKWELL_TRY(std::string id, row.text(0));
  w.value(id);
  LARKWELL_TRY(std::string customer, row.text(1));
  w.value(customer);
  // As the full record reads it: an older row's NULL category is no category.
  if (row.statement().is_null(2)) {
    w.value(std::string_view());
  } else {
    LARKWELL_TRY(std::string category, row.text(2));
    w.value(category);
  }
  w.value(todo_status_name(*status));
  LARKWELL_TRY(std::string created, row.text(4));
  w.value(created);
  LARKWELL_TRY(std::string received, row.text(5));
  w.value(received);
  for (int column = 6; column <= 10; ++column) {
    LARKWELL_TRY(std::optional<std::string> at, row.optional_text(column));
    w.value(at);
  }
  LARKWELL_TRY(std::string updated, row.text(11));
  w.value(updated);
  if (workflow_column && !row.statement().is_null(*workflow_column)) {
    LARKWELL_TRY_STATUS(write_workflow(row, *workflow_column, last, w));
  } else {
    w.null();
  }
  LARKWELL_TRY(std::optional<std::string> reminder, row.optional_text(12));
  w.value(reminder);
  w.end_array();
  return {};
}

// In the list's order, taken as the list takes it: sorting the heads' rows whole cost more than
// writing them.
Status write_heads(sqlite::Connection& db, std::string& out) {
  return in_read_transaction(db, [&]() -> Status {
    LARKWELL_TRY(
        std::optional<std::string> workflow,
        db.query_optional_text("SELECT name FROM pragma_table_info('todo_tasks') WHERE name = 'workflow'"));
    LARKWELL_TRY_STATUS(fill_order(db, kVisibleWhere, kByUpdate));
    std::string sql(kHeadColumns);
    if (workflow) sql += ", workflow";
    sql += " FROM todo_tasks";
    sql += kOrderedRows;
    LARKWELL_TRY(sqlite::Statement statement, db.cached(sql));
    const std::optional<int> workflow_column = workflow ? std::optional<int>(13) : std::nullopt;
    LastWorkflow last;
    json::Writer w(out);
    w.begin_array();
    for (;;) {
      LARKWELL_TRY(bool more, statement.step());
      if (!more) break;
      LARKWELL_TRY_STATUS(write_head(Row(statement), workflow_column, last, w));
    }
    statement.reset();
    w.end_array();
    return db.execute(kClearOrder);
  });
}

Status write_by_id(sqlite::Connection& db, const std::vector<std::string>& ids, std::string& out) {
  return in_read_transaction(db, [&]() -> Status {
    // The record's columns alone, as the whole list reads them: with every column a second time
    // the parts of 100,000 tasks took a tenth longer.
    LARKWELL_TRY(std::string select, record_rows_select(db));
    select += kVisibleByIdSuffix;
    LARKWELL_TRY(sqlite::Statement statement, db.cached(select));
    std::unordered_set<std::string_view> written;
    // Where the later columns are, found once: looked up for each row they took a good part of a
    // read of thousands of tasks.
    std::optional<TaskRowColumns> columns;
    out += '[';
    for (const std::string& id : ids) {
      if (!written.insert(id).second) continue;
      LARKWELL_TRY_STATUS(statement.bind(1, id));
      LARKWELL_TRY(bool found, statement.step());
      if (found) {
        const Row row(statement);
        if (!columns) columns = TaskRowColumns::of(row);
        LARKWELL_TRY(TodoTask task, map_list_row(row, *columns));
        const bool first = out.size() == 1;
        if (!first) out += ',';
        const std::size_t start = out.size();
        serialize_todo_task(task, out);
        // Sized once from the first record, as the whole list is.
        if (first) {
          const std::size_t record = out.size() - start + 1;
          out.reserve(out.size() + (ids.size() - 1) * (record + record / 2) + 1);
        }
      }
      statement.reset();
    }
    out += ']';
    return {};
  });
}

}  // namespace

Status write_visible_task_heads_json(sqlite::Connection& db, std::string& out) {
  return storage(write_heads(db, out));
}

Status write_visible_tasks_by_id_json(sqlite::Connection& db, const std::vector<std::string>& ids,
                                      std::string& out) {
  return storage(write_by_id(db, ids, out));
}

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
