#include "store/sync_base.h"

#include "records/repeat_json.h"
#include "records/todo_status.h"
#include "store/row.h"
#include "store/rows.h"
#include "store/storage.h"

namespace larkwell {

namespace {

// The sync SELECT of the task table, over a base table: the same columns read by the same
// mapping.
std::string base_select(std::string_view table, std::string_view condition = "") {
  std::string sql(kSyncTaskSelect);
  constexpr std::string_view kTasks = "todo_tasks";
  for (std::size_t at = sql.find(kTasks); at != std::string::npos; at = sql.find(kTasks, at + table.size()))
    sql.replace(at, kTasks.size(), table);
  return sql + " WHERE id = ?1" + std::string(condition);
}

// A base whose agreed revision is cleared is a push kept behind a restored row, not that row's base.
constexpr std::string_view kRowsBase = " AND agreed_version IS NOT NULL";
constexpr std::string_view kPushBehindRestore = " AND agreed_version IS NULL";

std::optional<std::string> rule_text(const std::optional<std::optional<RepeatRule>>& repeat) {
  if (!repeat) return std::nullopt;
  std::string out;
  serialize_optional_repeat_rule(*repeat, out);
  return out;
}

Result<std::optional<SyncTaskRow>> read_base_row(sqlite::Connection& db, std::string_view table,
                                                 std::string_view id, std::string_view condition = "") {
  auto read = [&]() -> Result<std::optional<SyncTaskRow>> {
    LARKWELL_TRY(sqlite::Statement statement, db.cached(base_select(table, condition)));
    LARKWELL_TRY_STATUS(statement.bind(1, id));
    LARKWELL_TRY(bool found, statement.step());
    if (!found) return std::optional<SyncTaskRow>();
    LARKWELL_TRY(SyncTaskRow base, map_task_row(Row(statement)));
    return std::optional<SyncTaskRow>(std::move(base));
  };
  return storage(read());
}

}  // namespace

Result<std::optional<SyncTaskRow>> read_sync_base(sqlite::Connection& db, std::string_view id) {
  return read_base_row(db, "todo_sync_base", id, kRowsBase);
}

namespace {

Status write_base_row(sqlite::Connection& db, const SyncTaskRow& r) {
  static const std::string sql = [] {
    std::string text = "INSERT OR REPLACE INTO todo_sync_base(";
    text += kSyncBaseColumns;
    text +=
        ", agreed_version, agreed_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "?13, "
        "?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?17, ?18)";
    return text;
  }();
  const std::optional<std::string> workflow =
      r.workflow ? std::optional<std::string>(workflow_state_column_text(*r.workflow)) : std::nullopt;
  return run_statement(
      db, sql, r.id, r.customer_name, r.title, r.note, todo_status_name(r.status), r.received_at, r.start_at,
      r.due_at, r.reminder_at, r.reminder_revision, r.urgent_at, r.waiting_at, r.completed_at, r.archived_at,
      r.deleted_at, string_list_text(r.attachment_paths), r.version, r.updated_at, r.category,
      r.created_at.value_or(std::string()), steps_column_text(r.steps.value_or(std::vector<TodoStep>{})),
      step_completion_column_text(r.step_completion), static_cast<std::int64_t>(r.steps.has_value()),
      rule_text(r.repeat), repeat_completion_column_text(r.repeat_completion), r.repeat_source_id,
      static_cast<std::int64_t>(r.repeat.has_value()), workflow);
}

}  // namespace

Status write_sync_base(sqlite::Connection& db, const SyncTaskRow& record) {
  // The revision already kept is this device's push come back: the service holds it now, but a run
  // elsewhere that pulled before it landed may still push over it, so its push base stays until a
  // later copy is settled over it.
  LARKWELL_TRY_STATUS(
      run_statement(db,
                    "DELETE FROM todo_sync_push_base WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM "
                    "todo_sync_base WHERE id = ?1 AND version = ?2 AND "
                    "coalesce(instant_us(updated_at) = instant_us(?3), updated_at = ?3))",
                    record.id, record.version, record.updated_at));
  return write_base_row(db, record);
}

Status write_pushed_sync_base(sqlite::Connection& db, const SyncTaskRow& pushed) {
  // A push of a restored row kept behind it was made on no base it knows: it keeps none.
  LARKWELL_TRY_STATUS(
      run_statement(db,
                    "DELETE FROM todo_sync_push_base WHERE id IN (SELECT id FROM todo_sync_base "
                    "WHERE id = ?1 AND agreed_version IS NULL)",
                    pushed.id));
  LARKWELL_TRY_STATUS(run_statement(db,
                                    "INSERT OR IGNORE INTO todo_sync_push_base SELECT * FROM todo_sync_base "
                                    "WHERE id = ?1 AND agreed_version IS NOT NULL",
                                    pushed.id));
  return write_base_row(db, pushed);
}

Result<bool> keeps_any_sync_base(sqlite::Connection& db) {
  auto read = [&]() -> Result<bool> {
    LARKWELL_TRY(sqlite::Statement statement,
                 db.cached("SELECT EXISTS (SELECT 1 FROM todo_sync_base) OR EXISTS (SELECT 1 FROM "
                           "todo_sync_push_base)"));
    LARKWELL_TRY(bool row, statement.step());
    return row && statement.column_int64(0) != 0;
  };
  return storage(read());
}

Result<std::optional<SyncTaskRow>> read_sync_push_base(sqlite::Connection& db, std::string_view id) {
  return read_base_row(db, "todo_sync_push_base", id);
}

Status forget_sync_push_base(sqlite::Connection& db, std::string_view id) {
  LARKWELL_TRY_STATUS(run_statement(db, "DELETE FROM todo_sync_push_base WHERE id = ?1", id));
  // A push kept behind a restored row goes with its push base: the row keeps no base.
  return run_statement(db, "DELETE FROM todo_sync_base WHERE id = ?1 AND agreed_version IS NULL", id);
}

Result<std::optional<TakenPush>> read_push_behind_restore(sqlite::Connection& db, std::string_view id) {
  LARKWELL_TRY(std::optional<SyncTaskRow> pushed,
               read_base_row(db, "todo_sync_base", id, kPushBehindRestore));
  if (!pushed) return std::optional<TakenPush>();
  LARKWELL_TRY(std::optional<SyncTaskRow> base, read_sync_push_base(db, id));
  if (!base) return std::optional<TakenPush>();
  return std::optional<TakenPush>(TakenPush{std::move(*base), std::move(*pushed)});
}

// Keyed by id: the settling looks up each restored row here, and without the key each lookup read
// the whole table (10,000 rows restored over 10,000: 11 s).
constexpr std::string_view kRevisionsBeforeRestore =
    "revisions_before_restore(id TEXT PRIMARY KEY, version, updated_at) WITHOUT ROWID";

Status note_revisions_before_restore(sqlite::Connection& db) {
  std::string sql = "DROP TABLE IF EXISTS temp.revisions_before_restore; CREATE TEMP TABLE ";
  sql += kRevisionsBeforeRestore;
  // Only the rows a base belongs to are looked up afterwards: a device that never synced notes none
  // of its thousands.
  sql +=
      "; INSERT INTO temp.revisions_before_restore SELECT id, version, updated_at FROM todo_tasks "
      "WHERE id IN (SELECT id FROM todo_sync_base)";
  return storage(db.execute(sql));
}

Status settle_sync_bases_after_restore(sqlite::Connection& db) {
  // Whether two stamps name the same instant (the same text, where either does not parse).
  auto same = [](const std::string& a, const std::string& b) {
    return "coalesce(instant_us(" + a + ") = instant_us(" + b + "), " + a + " = " + b + ")";
  };
  const std::string unchanged =
      "EXISTS (SELECT 1 FROM temp.revisions_before_restore p WHERE p.id = t.id AND "
      "p.version = t.version AND " +
      same("p.updated_at", "t.updated_at") + ")";
  const std::string agreed = "(t.version = coalesce(b.agreed_version, b.version) AND " +
                             same("t.updated_at", "coalesce(b.agreed_updated_at, b.updated_at)") + ")";
  std::string sql = "CREATE TEMP TABLE IF NOT EXISTS ";
  sql += kRevisionsBeforeRestore;
  // The bases looked up in the restored rows, not each restored row in the bases: a device that
  // never synced keeps none, and the rows are thousands.
  sql += "; ";
  const std::string replaced =
      "(SELECT b.id FROM todo_sync_base b CROSS JOIN todo_tasks t ON t.id = b.id WHERE NOT " + unchanged +
      " AND NOT " + agreed + ")";
  const std::string pushed = "(SELECT id FROM todo_sync_push_base)";
  sql += "DELETE FROM todo_sync_base WHERE id IN " + replaced + " AND id NOT IN " + pushed + "; ";
  // A push the service took stays true whatever rows go back: kept behind the restored row.
  sql += "UPDATE todo_sync_base SET agreed_version = NULL, agreed_updated_at = NULL WHERE id IN " + replaced +
         "; ";
  // The pushed revision itself brought back is made on it again.
  sql +=
      "UPDATE todo_sync_base SET agreed_version = version, agreed_updated_at = updated_at WHERE "
      "agreed_version IS NULL AND id IN (SELECT b.id FROM todo_sync_base b CROSS JOIN todo_tasks t ON t.id = "
      "b.id WHERE " +
      agreed + "); ";
  // A push base tells what a push was made on only beside the base that push left.
  sql += "DELETE FROM todo_sync_push_base WHERE id NOT IN (SELECT id FROM todo_sync_base); ";
  sql += "DROP TABLE temp.revisions_before_restore";
  return storage(db.execute(sql));
}

}  // namespace larkwell
