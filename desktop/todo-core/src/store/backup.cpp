#include "store/backup.h"

#include <algorithm>
#include <unordered_set>

#include "backup/attachment_mapping.h"
#include "base/time.h"
#include "base/uuid.h"
#include "records/repeat_json.h"
#include "records/todo_draft.h"
#include "records/todo_status.h"
#include "repeat/child_id.h"
#include "store/list.h"
#include "store/repeat.h"
#include "store/row.h"
#include "store/rows.h"
#include "store/storage.h"
#include "store/sync.h"
#include "store/sync_base.h"
#include "store/task_base_select.h"
#include "store/task_fields.h"
#include "store/workflow_definition.h"

namespace larkwell {

namespace {

// The task list SELECT's fixed columns, then of the later ones only those the record reads and
// the table has (an older layout, backed up before its upgrade, lacks some), then the row's own
// columns that a backup keeps besides the task: each column once, not every one a second time
// through "todo_tasks.*".
Result<std::string> backup_select(sqlite::Connection& db) {
  constexpr std::string_view kEveryColumn = "todo_tasks.* FROM todo_tasks";
  const std::string_view base = task_base_select();
  std::string sql(base.substr(0, base.rfind(kEveryColumn)));
  LARKWELL_TRY(sqlite::Statement later,
               db.cached("SELECT name FROM pragma_table_info('todo_tasks') WHERE name IN ('workflow', "
                         "'repeat', 'repeat_completion', 'repeat_source_id', 'repeat_known') ORDER BY cid"));
  for (;;) {
    LARKWELL_TRY(bool more, later.step());
    if (!more) break;
    sql += later.column_text(0);
    sql += ", ";
  }
  sql += "deleted_at, version, steps_known FROM todo_tasks";
  return sql;
}

bool derives(std::string_view source_id, std::string_view child_id) {
  Result<std::string> derived = derive_repeat_child_id(source_id);
  return derived.ok() && *derived == child_id;
}

bool is_date_time(const std::optional<std::string>& text) {
  return !text || parse_rfc3339(*text).has_value();
}

Status validate_record(const BackupRecord& record, std::unordered_set<std::string>& seen_ids) {
  const TodoTask& task = record.task;
  const bool completed = task.status == TodoStatus::completed;
  if (task.workflow) LARKWELL_TRY_STATUS(validate_workflow_task_state(*task.workflow, task.status));
  if (record.steps_known == false && !task.steps.empty()) return fail(std::string(kBackupStepsFlagMessage));
  if (record.repeat_known == false && task.repeat) return fail(std::string(kBackupRepeatFlagMessage));
  if (const auto& link = task.repeat_completion) {
    if (!task.repeat || !completed || link->child_version < 1 || !derives(task.id, link->child_id))
      return fail(std::string(kBackupRepeatCompletionMessage));
  }
  if (task.repeat_source_id && !derives(*task.repeat_source_id, task.id))
    return fail(std::string(kBackupRepeatSourceMessage));
  if (!parse_uuid(task.id) || !seen_ids.insert(task.id).second || record.version < 1)
    return fail(std::string(kBackupTaskIdMessage));
  LARKWELL_TRY_STATUS(check_task_record_fields(task));
  if (const auto& completion = task.step_completion) {
    const bool supported = completion->previous_status != TodoStatus::completed && completed &&
                           std::any_of(task.steps.begin(), task.steps.end(), [&](const TodoStep& step) {
                             return step.id == completion->trigger_step_id && step.completed;
                           });
    if (!supported) return fail(std::string(kBackupStepCompletionMessage));
  }
  const std::optional<std::string> created =
      record.created_at.empty() ? std::nullopt : std::optional<std::string>(record.created_at);
  const std::optional<std::string> previous_reminder =
      task.repeat_completion ? task.repeat_completion->previous_reminder_at : std::nullopt;
  for (const std::optional<std::string>* time :
       {&created, &record.deleted_at, &task.completed_at, &task.urgent_at, &task.archived_at,
        &task.reminder_at, &task.reminder_next_at, &previous_reminder}) {
    if (!is_date_time(*time)) return fail(std::string(kBackupDateMessage));
  }
  if (!parse_rfc3339(task.updated_at)) return fail(std::string(kBackupDateMessage));
  return {};
}

std::string rule_column_text(const std::optional<RepeatRule>& rule) {
  std::string out;
  serialize_optional_repeat_rule(rule, out);
  return out;
}

// The restore's INSERT: every column a restored row takes in one statement, its workflow state and
// repeat data included. A second and a third UPDATE of each new row doubled the rows' writing.
// An older layout (a test's; the open store is always at the current one) lacks the later columns.
// Rows go in several to a statement: each run of a statement paid again for its start and end and
// for the schema's check of the status (a temporary index of the allowed values, built at every run),
// about a third of a row's insert.
struct RestoreInsert {
  static constexpr std::size_t kRowsPerStatement = 64;
  bool repeat_columns = false;
  bool workflow_column = false;
  int stride = 23;  // parameters of one row
  std::string columns;

  // Where a row's later parameters are, counted from its first: the workflow state, then the four
  // repeat columns, each only where the layout has it.
  int workflow_at() const { return 24; }
  int repeat_at() const { return workflow_column ? 25 : 24; }

  static Result<RestoreInsert> of(sqlite::Connection& db) {
    RestoreInsert insert;
    LARKWELL_TRY(std::int64_t version, storage(db.user_version()));
    insert.repeat_columns = version >= 13;
    insert.workflow_column = version >= 14;
    insert.stride = 23 + (insert.workflow_column ? 1 : 0) + (insert.repeat_columns ? 4 : 0);
    insert.columns =
        "INSERT INTO todo_tasks(id, customer_name, category, title, note, status, received_at, start_at, "
        "due_at, reminder_at, reminder_revision, urgent_at, completed_at, attachment_paths, created_at, "
        "updated_at, deleted_at, version, archived_at, waiting_at, steps, step_completion, steps_known";
    if (insert.workflow_column) insert.columns += ", workflow";
    if (insert.repeat_columns)
      insert.columns += ", repeat, repeat_completion, repeat_source_id, repeat_known";
    return insert;
  }

  // The statement's text for `rows` rows, the row j's parameters from (stride * j + 1) on. They are
  // numbered by their order, unnamed: SQLite looks up each numbered one ("?17") among all those
  // before it when it compiles the statement, which for 64 rows of 28 was the greater part of the
  // compiling, done again at every restore (the restore changes the temporary schema).
  std::string sql(std::size_t rows) const {
    std::string row = "(?";
    for (int n = 2; n <= stride; ++n) {
      // The revision stamp is written as this program writes its own (a backup holds it in
      // the local offset) as the row goes in: converting every row afterwards wrote each a
      // second time.
      row += n == 16 ? ", utc_stamp(?)" : ", ?";
    }
    row += ")";
    std::string sql = columns + ") VALUES ";
    sql.reserve(sql.size() + rows * (row.size() + 2));
    for (std::size_t j = 0; j < rows; ++j) {
      if (j > 0) sql += ", ";
      sql += row;
    }
    return sql;
  }
};

// What one record binds, made and checked before its statement runs.
struct RestoreRow {
  const BackupRecord* record = nullptr;
  std::string attachments;
  bool steps_known = false;
  bool repeat_written = false;
};

Result<RestoreRow> restore_row(const RestoreInsert& insert, const BackupRecord& record,
                               const std::map<std::string, std::string>& attachment_renames) {
  const TodoTask& task = record.task;
  LARKWELL_TRY(std::vector<std::string> attachments,
               map_task_attachment_entries(task.attachment_paths, attachment_renames));
  RestoreRow row;
  row.record = &record;
  row.attachments = string_list_text(attachments);
  row.steps_known = record.steps_known.value_or(!task.steps.empty());
  // The repeat columns keep their defaults unless the task has a rule or knows it has none.
  row.repeat_written = task.repeat || record.repeat_known == true;
  if (row.repeat_written && !insert.repeat_columns) return fail(std::string(kRepeatSchemaTooOld));
  if (task.workflow && !insert.workflow_column) return storage_failure(fail("no such column: workflow"));
  return row;
}

Status bind_restore_row(sqlite::Statement& statement, int base, const RestoreInsert& insert,
                        const RestoreRow& row) {
  const BackupRecord& record = *row.record;
  const TodoTask& task = record.task;
  int index = base;
  Status status;
  auto next = [&](const auto& value) {
    if (status.ok()) status = statement.bind(++index, value);
  };
  // The record's own texts and the row's stay as they are until the statement has run and is
  // reset: bound in place, not copied (some fifteen texts a row).
  auto kept = [&](const auto& text) {
    if (status.ok()) status = statement.bind_kept(++index, text);
  };
  kept(task.id);
  kept(task.customer_name);
  kept(task.category);
  kept(task.title);
  kept(task.note);
  kept(todo_status_name(task.status));
  kept(task.received_at);
  kept(task.start_at);
  kept(task.due_at);
  kept(task.reminder_at);
  next(task.reminder_revision);
  kept(task.urgent_at);
  kept(task.completed_at);
  kept(row.attachments);
  kept(record.created_at);
  kept(task.updated_at);
  kept(record.deleted_at);
  next(record.version);
  kept(task.archived_at);
  kept(task.waiting_at);
  next(steps_column_text(task.steps));
  next(step_completion_column_text(task.step_completion));
  next(static_cast<std::int64_t>(row.steps_known));
  LARKWELL_TRY_STATUS(status);
  if (insert.workflow_column && task.workflow)
    LARKWELL_TRY_STATUS(
        statement.bind(base + insert.workflow_at(), workflow_state_column_text(*task.workflow)));
  const int repeat = base + insert.repeat_at();
  if (insert.repeat_columns && row.repeat_written) {
    LARKWELL_TRY_STATUS(statement.bind(repeat, rule_column_text(task.repeat)));
    LARKWELL_TRY_STATUS(statement.bind(repeat + 1, repeat_completion_column_text(task.repeat_completion)));
    LARKWELL_TRY_STATUS(statement.bind(repeat + 2, task.repeat_source_id));
    LARKWELL_TRY_STATUS(statement.bind(repeat + 3, std::int64_t{1}));
  } else if (insert.repeat_columns) {
    LARKWELL_TRY_STATUS(statement.bind(repeat + 3, std::int64_t{0}));
  }
  return {};
}

// The rows in one statement, in their order; the text of a full statement is made once.
Status insert_restore_rows(sqlite::Connection& db, const RestoreInsert& insert, const std::string& full_sql,
                           const std::vector<RestoreRow>& rows) {
  if (rows.empty()) return {};
  auto run = [&]() -> Status {
    LARKWELL_TRY(
        sqlite::Statement statement,
        db.cached(rows.size() == RestoreInsert::kRowsPerStatement ? full_sql : insert.sql(rows.size())));
    for (std::size_t j = 0; j < rows.size(); ++j)
      LARKWELL_TRY_STATUS(bind_restore_row(statement, static_cast<int>(j) * insert.stride, insert, rows[j]));
    return statement.run();
  };
  return storage(run());
}

// One open reminder row under the task's own revision, so that it counts as the task's current
// reminder; the history of earlier rows is not restored.
bool restores_reminder(const BackupRecord& record) {
  const TodoTask& task = record.task;
  return task.reminder_at && !record.deleted_at && task.status != TodoStatus::completed && !task.archived_at;
}

// The reminders of the records, in their order, several to a statement as the rows are.
Status insert_restore_reminders(sqlite::Connection& db, const std::vector<const BackupRecord*>& records) {
  constexpr std::size_t kPerStatement = 64;
  auto sql_of = [](std::size_t rows) {
    std::string sql =
        "INSERT INTO todo_reminders(instance_id,task_id,revision,original_at,next_trigger_at,status) VALUES ";
    for (std::size_t j = 0; j < rows; ++j)
      sql += j == 0 ? "(?,?,?,?,?,'scheduled')" : ", (?,?,?,?,?,'scheduled')";
    return sql;
  };
  const std::string full = sql_of(kPerStatement);
  for (std::size_t at = 0; at < records.size(); at += kPerStatement) {
    const std::size_t count = std::min(kPerStatement, records.size() - at);
    auto run = [&]() -> Status {
      LARKWELL_TRY(sqlite::Statement statement, db.cached(count == kPerStatement ? full : sql_of(count)));
      for (std::size_t j = 0; j < count; ++j) {
        const TodoTask& task = records[at + j]->task;
        const int base = static_cast<int>(j) * 5;
        LARKWELL_TRY_STATUS(statement.bind(base + 1, new_uuid_v4()));
        LARKWELL_TRY_STATUS(statement.bind_kept(base + 2, task.id));
        LARKWELL_TRY_STATUS(statement.bind(base + 3, task.reminder_revision));
        LARKWELL_TRY_STATUS(statement.bind_kept(base + 4, *task.reminder_at));
        LARKWELL_TRY_STATUS(statement.bind_kept(
            base + 5, task.reminder_next_at ? *task.reminder_next_at : *task.reminder_at));
      }
      return statement.run();
    };
    LARKWELL_TRY_STATUS(storage(run()));
  }
  return {};
}

// Every record in order, several to a statement, then their reminders. A record refused before its
// statement runs fails the restore after the rows before it went in, as when each went in on its
// own.
Status restore_records(sqlite::Connection& db, const RestoreInsert& insert,
                       const std::vector<BackupRecord>& records,
                       const std::map<std::string, std::string>& attachment_renames) {
  const std::string full_sql = insert.sql(RestoreInsert::kRowsPerStatement);
  std::vector<RestoreRow> rows;
  rows.reserve(std::min(records.size(), RestoreInsert::kRowsPerStatement));
  std::vector<const BackupRecord*> reminders;
  for (const BackupRecord& record : records) {
    Result<RestoreRow> row = restore_row(insert, record, attachment_renames);
    if (!row) {
      LARKWELL_TRY_STATUS(insert_restore_rows(db, insert, full_sql, rows));
      return std::move(row).error();
    }
    rows.push_back(std::move(row).value());
    if (restores_reminder(record)) reminders.push_back(&record);
    if (rows.size() == RestoreInsert::kRowsPerStatement) {
      LARKWELL_TRY_STATUS(insert_restore_rows(db, insert, full_sql, rows));
      rows.clear();
    }
  }
  LARKWELL_TRY_STATUS(insert_restore_rows(db, insert, full_sql, rows));
  return insert_restore_reminders(db, reminders);
}

// The page cache of the connection for one large transaction: a restore of thousands of rows
// overflows SQLite's default 2 MB, which then writes pages out to the log in the middle of the
// transaction and reads them back. The setting before it comes back afterwards, and with it the
// memory.
class LargerPageCache {
 public:
  explicit LargerPageCache(sqlite::Connection& db) : db_(db) {
    if (auto before = db.query_int64("PRAGMA cache_size"); before.ok()) {
      before_ = *before;
      (void)db.execute("PRAGMA cache_size=-65536");
    }
  }
  ~LargerPageCache() {
    if (before_) (void)db_.execute("PRAGMA cache_size=" + std::to_string(*before_));
  }
  LargerPageCache(const LargerPageCache&) = delete;
  LargerPageCache& operator=(const LargerPageCache&) = delete;

 private:
  sqlite::Connection& db_;
  std::optional<std::int64_t> before_;
};

// Foreign keys off for one transaction that replaces every task row, checked once before its
// commit instead: with them on, SQLite deletes the rows one at a time, looking up each in every
// table that refers to tasks, where it otherwise clears the table at once. The setting cannot
// change inside a transaction; within a caller's, the keys stay on and are checked as always.
class ForeignKeysCheckedOnce {
 public:
  explicit ForeignKeysCheckedOnce(sqlite::Connection& db) : db_(db) {
    auto on = db.query_int64("PRAGMA foreign_keys");
    if (!db.in_transaction() && on.ok() && *on == 1 && db.execute("PRAGMA foreign_keys=OFF").ok()) {
      auto off = db.query_int64("PRAGMA foreign_keys");
      turned_off_ = off.ok() && *off == 0;
    }
  }
  ~ForeignKeysCheckedOnce() {
    if (turned_off_) (void)db_.execute("PRAGMA foreign_keys=ON");
  }
  ForeignKeysCheckedOnce(const ForeignKeysCheckedOnce&) = delete;
  ForeignKeysCheckedOnce& operator=(const ForeignKeysCheckedOnce&) = delete;

  // The rows that refer to tasks and go with them (the cascade of the search vectors), deleted
  // before the tasks, as the keys would have deleted them.
  Status delete_dependants() {
    LARKWELL_TRY(bool vectors, db_.has_column("todo_semantic_vectors", "task_id"));
    if (vectors) {
      LARKWELL_TRY_STATUS(
          db_.execute("DELETE FROM todo_semantic_vectors WHERE task_id IN (SELECT id FROM todo_tasks)"));
    }
    return db_.execute("DELETE FROM todo_reminders");
  }

  // Every reminder row refers to a task, as the key asks; one pass over them at the end.
  Status check() {
    if (!turned_off_) return {};
    LARKWELL_TRY(sqlite::Statement broken, db_.prepare("PRAGMA foreign_key_check(todo_reminders)"));
    LARKWELL_TRY(bool any, broken.step());
    if (any) return fail("FOREIGN KEY constraint failed");
    return {};
  }

 private:
  sqlite::Connection& db_;
  bool turned_off_ = false;
};

}  // namespace

Status for_each_task_for_backup(sqlite::Connection& db, const std::function<Status(BackupRecord&)>& each) {
  std::optional<Error> failed;
  auto read = [&]() -> Status {
    LARKWELL_TRY(std::int64_t rows, db.query_int64("SELECT count(*) FROM todo_tasks"));
    if (rows > static_cast<std::int64_t>(kMaxBackupRecords))
      return fail(std::string(kBackupTooManyTasksMessage));
    LARKWELL_TRY(std::string select, backup_select(db));
    LARKWELL_TRY(sqlite::Statement statement, db.cached(select));
    std::unordered_set<std::string> seen_ids;
    seen_ids.reserve(static_cast<std::size_t>(std::max<std::int64_t>(rows, 0)));
    std::optional<BackupRowColumns> columns;
    for (;;) {
      LARKWELL_TRY(bool more, statement.step());
      if (!more) return {};
      const Row row(statement);
      if (!columns) columns = BackupRowColumns::of(row);
      LARKWELL_TRY(BackupRecord record, map_backup_row(row, *columns));
      LARKWELL_TRY_STATUS(validate_record(record, seen_ids));
      if (Status used = each(record); !used) {
        failed = std::move(used).error();
        return fail("");
      }
    }
  };
  if (read().ok()) return {};
  // Every failure is rare: the whole list is read again as list_tasks_for_backup reads it, so
  // that its reading and its checks of every record come first, as they did when the list was
  // read whole before any record was used.
  LARKWELL_TRY(std::vector<BackupRecord> records, list_tasks_for_backup(db));
  if (failed) return *failed;
  return fail("backup rows changed while read");
}

Result<std::vector<BackupRecord>> list_tasks_for_backup(sqlite::Connection& db) {
  auto read = [&]() -> Result<std::vector<BackupRecord>> {
    LARKWELL_TRY(std::string select, backup_select(db));
    LARKWELL_TRY(sqlite::Statement statement, db.cached(select));
    // Sized once: a list of thousands of records that grew by doubling moved each several times.
    std::vector<BackupRecord> records;
    LARKWELL_TRY(std::int64_t rows, db.query_int64("SELECT count(*) FROM todo_tasks"));
    records.reserve(static_cast<std::size_t>(std::max<std::int64_t>(rows, 0)));
    std::optional<BackupRowColumns> columns;
    for (;;) {
      LARKWELL_TRY(bool more, statement.step());
      if (!more) return records;
      const Row row(statement);
      if (!columns) columns = BackupRowColumns::of(row);
      LARKWELL_TRY(BackupRecord record, map_backup_row(row, *columns));
      records.push_back(std::move(record));
    }
  };
  LARKWELL_TRY(std::vector<BackupRecord> records, storage(read()));
  LARKWELL_TRY_STATUS(validate_backup_records(records));
  return records;
}

Status validate_backup_records(const std::vector<BackupRecord>& records) {
  if (records.size() > kMaxBackupRecords) return fail(std::string(kBackupTooManyTasksMessage));
  std::unordered_set<std::string> seen_ids;
  seen_ids.reserve(records.size());
  for (const BackupRecord& record : records) LARKWELL_TRY_STATUS(validate_record(record, seen_ids));
  return {};
}

Status replace_all_tasks(sqlite::Connection& db, const std::vector<BackupRecord>& records,
                         const std::map<std::string, std::string>& attachment_renames,
                         const std::optional<WorkflowDefinition>& workflow,
                         const std::function<Status()>& before_commit) {
  LARKWELL_TRY_STATUS(validate_backup_records(records));
  return replace_all_checked_tasks(db, records, attachment_renames, workflow, before_commit);
}

Status replace_all_checked_tasks(sqlite::Connection& db, const std::vector<BackupRecord>& records,
                                 const std::map<std::string, std::string>& attachment_renames,
                                 const std::optional<WorkflowDefinition>& workflow,
                                 const std::function<Status()>& before_commit) {
  LARKWELL_TRY(WorkflowDefinition stored, read_workflow_definition(db));
  const std::vector<WorkflowStage>& stages = workflow ? workflow->stages : stored.stages;
  for (const BackupRecord& record : records) {
    if (record.task.workflow)
      LARKWELL_TRY_STATUS(check_stage_ids_in_definition(*record.task.workflow, stages));
  }
  LARKWELL_TRY(RestoreInsert insert, RestoreInsert::of(db));
  LargerPageCache cache(db);
  ForeignKeysCheckedOnce keys(db);
  return in_transaction(db, [&]() -> Status {
    LARKWELL_TRY_STATUS(note_revisions_before_restore(db));
    // Every row changes: the connection's tally of labels is made afresh afterwards from the
    // restored rows, not kept through its triggers row by row.
    LARKWELL_TRY_STATUS(forget_visible_task_labels(db));
    LARKWELL_TRY_STATUS(storage(keys.delete_dependants()));
    LARKWELL_TRY_STATUS(storage(db.execute("DELETE FROM todo_tasks")));
    if (workflow) LARKWELL_TRY_STATUS(adopt_workflow_definition(db, *workflow));
    LARKWELL_TRY_STATUS(restore_records(db, insert, records, attachment_renames));
    // The restored copies are older than what the service may hold: the next sync starts afresh
    // and settles each task from what the device now has, never pushing an old copy as new work.
    LARKWELL_TRY_STATUS(forget_sync_position(db));
    LARKWELL_TRY_STATUS(settle_sync_bases_after_restore(db));
    LARKWELL_TRY_STATUS(storage(keys.check()));
    return before_commit ? before_commit() : Status{};
  });
}

}  // namespace larkwell
