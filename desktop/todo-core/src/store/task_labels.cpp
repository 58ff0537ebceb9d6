// The labels of the visible tasks, which the customer and category directories are made from. The
// connection keeps them itself, in its temporary database, up to date as rows change: its own
// triggers on the task table add and take away each visible row's labels, and its count of tasks
// per combination, in the same transaction as the change (so a change rolled back takes its
// labels' change with it). A directory then reads one row per combination, not every task, also
// right after a change. Changes committed through another connection do not pass the triggers:
// SQLite's data version tells of them, and the labels are read afresh.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "store/list.h"

#include "base/time.h"
#include "store/row.h"
#include "store/storage.h"

namespace larkwell {

namespace {

constexpr std::string_view kVisible = "deleted_at IS NULL AND archived_at IS NULL";

// Older rows may hold NULL for the category: that is no category, like the empty text. A trigger
// names the tables it changes without their schema, and the temporary one is looked in first.
std::string tally_schema() {
  auto add = [](std::string_view row) {
    std::string v(row);
    std::string sql =
        "INSERT INTO label_tasks (id, customer_name, category, status, at, updated_at) SELECT " + v +
        ".id, " + v + ".customer_name, coalesce(" + v + ".category, ''), " + v + ".status, instant_us(" + v +
        ".updated_at), " + v + ".updated_at WHERE " + v + ".deleted_at IS NULL AND " + v +
        ".archived_at IS NULL; ";
    sql += "INSERT INTO label_counts (customer_name, category, status, count) SELECT " + v +
           ".customer_name, coalesce(" + v + ".category, ''), " + v + ".status, 1 WHERE " + v +
           ".deleted_at IS NULL AND " + v +
           ".archived_at IS NULL ON CONFLICT DO UPDATE SET count = count + 1; ";
    return sql;
  };
  auto take = [](std::string_view row) {
    std::string v(row);
    const std::string visible = v + ".deleted_at IS NULL AND " + v + ".archived_at IS NULL";
    const std::string group = "customer_name = " + v + ".customer_name AND category = coalesce(" + v +
                              ".category, '') AND status = " + v + ".status";
    return "DELETE FROM label_tasks WHERE id = " + v + ".id AND " + visible +
           "; UPDATE label_counts SET count = count - 1 WHERE " + group + " AND " + visible +
           "; DELETE FROM label_counts WHERE " + group + " AND count <= 0; ";
  };
  std::string sql =
      "CREATE TEMP TABLE label_tasks (id TEXT PRIMARY KEY, customer_name TEXT NOT NULL, category TEXT NOT "
      "NULL, "
      "status TEXT NOT NULL, at INTEGER, updated_at TEXT NOT NULL); "
      "CREATE INDEX temp.label_tasks_first ON label_tasks (customer_name, category, status, at DESC, "
      "updated_at DESC, id); "
      "CREATE TEMP TABLE label_counts (customer_name TEXT NOT NULL, category TEXT NOT NULL, status TEXT NOT "
      "NULL, "
      "count INTEGER NOT NULL, PRIMARY KEY (customer_name, category, status)) WITHOUT ROWID; "
      "CREATE TEMP TABLE label_source (data_version INTEGER NOT NULL); ";
  sql +=
      "CREATE TEMP TRIGGER label_tasks_added AFTER INSERT ON main.todo_tasks BEGIN " + add("NEW") + "END; ";
  sql +=
      "CREATE TEMP TRIGGER label_tasks_gone AFTER DELETE ON main.todo_tasks BEGIN " + take("OLD") + "END; ";
  sql +=
      "CREATE TEMP TRIGGER label_tasks_changed AFTER UPDATE OF id, customer_name, category, status, "
      "updated_at, "
      "deleted_at, archived_at ON main.todo_tasks BEGIN " +
      take("OLD") + add("NEW") + "END; ";
  return sql;
}

// Every visible task's labels, read again into the tally, which then stands for `data_version`.
Status fill_tally(sqlite::Connection& db, std::int64_t data_version) {
  std::string sql =
      "DELETE FROM temp.label_tasks; DELETE FROM temp.label_counts; DELETE FROM temp.label_source; "
      "INSERT INTO temp.label_tasks (id, customer_name, category, status, at, updated_at) SELECT id, "
      "customer_name, coalesce(category, ''), status, instant_us(updated_at), updated_at FROM "
      "main.todo_tasks "
      "WHERE ";
  sql += kVisible;
  sql +=
      "; INSERT INTO temp.label_counts (customer_name, category, status, count) SELECT customer_name, "
      "category, "
      "status, count(*) FROM temp.label_tasks GROUP BY customer_name, category, status; ";
  sql += "INSERT INTO temp.label_source (data_version) VALUES (" + std::to_string(data_version) + ")";
  return db.execute(sql);
}

// The tally as it stands for what this connection sees now: made on first use, read afresh after a
// commit of another connection.
Status bring_tally_up_to_date(sqlite::Connection& db) {
  LARKWELL_TRY(std::int64_t version, db.query_int64("PRAGMA data_version"));
  LARKWELL_TRY(std::int64_t made,
               db.query_int64("SELECT count(*) FROM temp.sqlite_master WHERE name = 'label_source'"));
  if (made == 0) {
    // Within one transaction of its own, or the caller's: the tables, the triggers and the
    // first reading, all or none.
    const bool own = !db.in_transaction();
    // Through the triggers every change of a task writes the temporary database too. Its
    // rollback journal moves from memory to a file once one transaction's passes 64 KiB, and
    // stays there: each create then wrote and truncated that file. It is kept in memory, where
    // it still takes a rollback back; the temporary database does not outlive the connection.
    LARKWELL_TRY_STATUS(db.execute("PRAGMA temp.journal_mode=MEMORY"));
    if (own) LARKWELL_TRY_STATUS(db.execute("SAVEPOINT label_tally"));
    Status built = db.execute(tally_schema());
    if (built.ok()) built = fill_tally(db, version);
    if (!built.ok()) {
      if (own) (void)db.execute("ROLLBACK TO label_tally; RELEASE label_tally");
      return built;
    }
    return own ? db.execute("RELEASE label_tally") : Status{};
  }
  LARKWELL_TRY(std::int64_t stands_for, db.query_int64("SELECT data_version FROM temp.label_source"));
  if (stands_for == version) return {};
  if (db.in_transaction()) return fill_tally(db, version);
  LARKWELL_TRY_STATUS(db.execute("SAVEPOINT label_tally"));
  if (Status filled = fill_tally(db, version); !filled.ok()) {
    (void)db.execute("ROLLBACK TO label_tally; RELEASE label_tally");
    return filled;
  }
  return db.execute("RELEASE label_tally");
}

// One row per combination, in the order of its first task in the list (newest first).
constexpr std::string_view kTallyRows =
    "SELECT c.customer_name, c.category, c.status, c.count FROM temp.label_counts AS c JOIN temp.label_tasks "
    "AS "
    "first ON first.id = (SELECT t.id FROM temp.label_tasks AS t WHERE t.customer_name = c.customer_name AND "
    "t.category = c.category AND t.status = c.status ORDER BY t.at DESC, t.updated_at DESC, t.id LIMIT 1) "
    "ORDER BY first.at DESC, first.updated_at DESC, first.id";

Result<std::vector<TaskLabels>> read_tally(sqlite::Connection& db) {
  LARKWELL_TRY(sqlite::Statement statement, db.cached(kTallyRows));
  std::vector<TaskLabels> labels;
  for (;;) {
    LARKWELL_TRY(bool more, statement.step());
    if (!more) return labels;
    const Row row(statement);
    TaskLabels item;
    LARKWELL_TRY(item.customer_name, row.text(0));
    LARKWELL_TRY(item.category, row.text(1));
    LARKWELL_TRY(std::string status, row.text(2));
    auto parsed = parse_todo_status(status);
    if (!parsed) return row.conversion_error(2, "unknown task status `" + status + "`");
    item.status = *parsed;
    LARKWELL_TRY(std::int64_t count, row.integer(3));
    item.count = static_cast<std::uint64_t>(count);
    labels.push_back(std::move(item));
  }
}

}  // namespace

Status forget_visible_task_labels(sqlite::Connection& db) {
  // The source row goes with the rest, so that the next read finds no tally and makes it anew.
  return storage(db.execute(
      "DROP TRIGGER IF EXISTS temp.label_tasks_added; DROP TRIGGER IF EXISTS temp.label_tasks_gone; "
      "DROP TRIGGER IF EXISTS temp.label_tasks_changed; DROP TABLE IF EXISTS temp.label_tasks; "
      "DROP TABLE IF EXISTS temp.label_counts; DROP TABLE IF EXISTS temp.label_source"));
}

Result<std::vector<TaskLabels>> list_visible_task_labels(sqlite::Connection& db) {
  auto read = [&]() -> Result<std::vector<TaskLabels>> {
    LARKWELL_TRY_STATUS(bring_tally_up_to_date(db));
    return read_tally(db);
  };
  return storage(read());
}

std::vector<TaskLabels> visible_task_labels_of(const std::vector<BackupRecord>& records) {
  // A visible record with what the tally orders by: the instant of its stored revision stamp
  // (none sorts last, as NULL does), that stamp as stored (utc_stamp's form where it is a whole
  // millisecond), then its id.
  struct Visible {
    std::optional<TimePoint> at;
    std::string stored_updated_at;
    const BackupRecord* record;
  };
  std::vector<Visible> visible;
  visible.reserve(records.size());
  for (const BackupRecord& r : records) {
    if (r.deleted_at || r.task.archived_at) continue;
    const std::optional<TimePoint> at = parse_rfc3339(r.task.updated_at);
    const bool whole_ms = at && std::chrono::floor<std::chrono::milliseconds>(*at) == *at;
    visible.push_back({at, whole_ms ? format_utc_timestamp(*at) : r.task.updated_at, &r});
  }
  std::sort(visible.begin(), visible.end(), [](const Visible& a, const Visible& b) {
    if (a.at != b.at) return a.at > b.at;  // an engaged optional is greater than none
    if (a.stored_updated_at != b.stored_updated_at) return a.stored_updated_at > b.stored_updated_at;
    return a.record->task.id < b.record->task.id;
  });
  std::vector<TaskLabels> labels;
  std::map<std::tuple<std::string_view, std::string_view, TodoStatus>, std::size_t> found;
  for (const Visible& v : visible) {
    const TodoTask& task = v.record->task;
    auto [at, added] = found.try_emplace({task.customer_name, task.category, task.status}, labels.size());
    if (added) labels.push_back(TaskLabels{task.customer_name, task.category, task.status, 0});
    ++labels[at->second].count;
  }
  return labels;
}

}  // namespace larkwell
