#include "store/received_task.h"

#include "attachments/attachment_id.h"
#include "base/time.h"
#include "records/backup_record.h"
#include "store/backup.h"

namespace larkwell {

namespace {

BackupRecord backup_record_of(const SyncTaskRow& row) {
  BackupRecord record;
  record.repeat_known = row.repeat.has_value();
  record.steps_known = row.steps.has_value();
  record.created_at = row.created_at.value_or(std::string());
  record.deleted_at = row.deleted_at;
  record.version = row.version;
  TodoTask& task = record.task;
  task.workflow = row.workflow;
  if (row.repeat) task.repeat = *row.repeat;
  task.repeat_completion = row.repeat_completion;
  task.repeat_source_id = row.repeat_source_id;
  task.id = row.id;
  task.steps = row.steps.value_or(std::vector<TodoStep>());
  task.step_completion = row.step_completion;
  task.customer_name = row.customer_name;
  task.category = row.category;
  task.title = row.title;
  task.note = row.note;
  task.status = row.status;
  task.created_at = record.created_at;
  task.received_at = row.received_at;
  task.start_at = row.start_at;
  task.due_at = row.due_at;
  task.reminder_at = row.reminder_at;
  task.reminder_revision = row.reminder_revision;
  task.urgent_at = row.urgent_at;
  task.waiting_at = row.waiting_at;
  task.completed_at = row.completed_at;
  task.attachment_paths = row.attachment_paths;
  task.updated_at = row.updated_at;
  task.archived_at = row.archived_at;
  return record;
}

bool is_time(const std::optional<std::string>& text) { return !text || parse_rfc3339(*text).has_value(); }

}  // namespace

Status check_received_task(const SyncTaskRow& task) {
  LARKWELL_TRY_STATUS(validate_backup_records({backup_record_of(task)}));
  for (const std::string& id : task.attachment_paths) LARKWELL_TRY_STATUS(validate_attachment_id(id));
  std::vector<std::optional<std::string>> times = {
      task.received_at, task.start_at,     task.due_at,      task.reminder_at, task.urgent_at,
      task.waiting_at,  task.completed_at, task.archived_at, task.deleted_at,  task.updated_at};
  if (task.created_at && !task.created_at->empty()) times.push_back(task.created_at);
  if (task.repeat_completion) times.push_back(task.repeat_completion->previous_reminder_at);
  if (task.workflow) {
    times.push_back(task.workflow->started_at);
    for (const WorkflowHistoryEntry& entry : task.workflow->history) {
      times.push_back(entry.started_at);
      times.push_back(entry.completed_at);
    }
  }
  for (const std::optional<std::string>& time : times) {
    if (!is_time(time)) return fail(std::string(kBackupDateMessage));
  }
  return {};
}

}  // namespace larkwell
