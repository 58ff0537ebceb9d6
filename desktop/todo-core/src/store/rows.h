#pragma once
// How result rows become records: a `TodoTask` from the task list SELECT, a `SyncTaskRow` from the
// sync SELECT, a `BackupRecord` from the backup SELECT and a `ReminderInstance` from the reminder
// SELECT; and the texts of the JSON-valued columns. A value that cannot be read fails the whole row
// with a database-layer failure (never a default); callers report it with the storage failure
// message and leave the row as it is.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/backup_record.h"
#include "records/reminder.h"
#include "records/repeat.h"
#include "records/step.h"
#include "records/task.h"
#include "records/workflow.h"
#include "store/row.h"
#include "store/sync_task_row.h"

namespace larkwell {

// The sync reads' SELECT: fixed leading columns, then every column of the table, which the mapper
// reads by name (a by-name read takes the first column of that name).
inline constexpr std::string_view kSyncTaskSelect =
    "SELECT id, customer_name, title, note, status, received_at, start_at, due_at, reminder_at, "
    "reminder_revision, urgent_at, waiting_at, completed_at, archived_at, deleted_at, "
    "attachment_paths, version, updated_at, category, NULLIF(created_at, '') AS sync_created_at, "
    "steps, step_completion, steps_known, todo_tasks.* FROM todo_tasks";

// Where the task list SELECT's columns that are read by name sit. They are the same for every row
// of one statement, so a list looks them up once.
struct TaskRowColumns {
  std::optional<int> created_at, steps, step_completion, workflow, repeat, repeat_completion,
      repeat_source_id;
  static TaskRowColumns of(const Row& row);
};

Result<TodoTask> map_list_row(const Row& row);
Result<TodoTask> map_list_row(const Row& row, const TaskRowColumns& columns);
Result<SyncTaskRow> map_task_row(const Row& row);
// The row must come from the task list SELECT (it carries every column of the table), or from one
// with its fixed columns and those the record reads by name.
Result<BackupRecord> map_backup_row(const Row& row);
// Where the backup record's columns read by name sit, the same for every row of one statement.
struct BackupRowColumns {
  TaskRowColumns task;
  std::optional<int> steps_known, repeat_known, created_at, deleted_at, version;
  static BackupRowColumns of(const Row& row);
};
Result<BackupRecord> map_backup_row(const Row& row, const BackupRowColumns& columns);
// The row must have the reminder SELECT's columns: instance_id, task_id, revision, original_at,
// next_trigger_at, status, delivered_at, handled_at, action, then the task's title and customer_name.
Result<ReminderInstance> map_reminder_row(const Row& row);

// Column readers, each reading its column by name.
Result<std::vector<TodoStep>> read_steps_column(const Row& row);
Result<std::optional<StepCompletion>> read_step_completion_column(const Row& row);
// A missing column, NULL or the text "null" give none.
Result<std::optional<WorkflowTaskState>> read_workflow_column(const Row& row);
Result<std::optional<RepeatRule>> read_repeat_column(const Row& row);
Result<std::optional<RepeatCompletion>> read_repeat_completion_column(const Row& row);

// Column texts, compact JSON.
std::string steps_column_text(const std::vector<TodoStep>& steps);
std::string step_completion_column_text(const std::optional<StepCompletion>& completion);  // "null" for none
std::string repeat_completion_column_text(
    const std::optional<RepeatCompletion>& completion);  // "null" for none
std::string string_list_text(const std::vector<std::string>& texts);
std::string string_map_text(const std::map<std::string, std::string>& entries);
std::string workflow_state_column_text(const WorkflowTaskState& state);

}  // namespace larkwell
