#include "store/rows.h"

#include "json/writer.h"
#include "records/repeat_json.h"
#include "records/step_json.h"
#include "records/string_list_json.h"
#include "records/workflow_json.h"
#include "store/task_base_select.h"

namespace larkwell {

namespace {

Result<TodoStatus> read_status(const Row& row, int column) {
  LARKWELL_TRY(std::string text, row.text(column));
  if (auto status = parse_todo_status(text)) return *status;
  return row.conversion_error(column, "unknown task status `" + text + "`");
}

// `category` was added with a default, but older rows may still hold NULL: that is no category.
Result<std::string> read_category(const Row& row, int column) {
  if (row.statement().is_null(column)) return std::string();
  return row.text(column);
}

// Parses a JSON column's text with `parse`, naming the column in a failure.
template <class T, class Parse>
Result<T> parse_column(const Row& row, int column, Parse&& parse) {
  LARKWELL_TRY(std::string text, row.text(column));
  Result<T> value = parse(text);
  if (!value.ok()) return row.conversion_error(column, value.message());
  return value;
}

// Optional record columns: a missing column or NULL is none without parsing; text "null" is none too.
template <class T, class Parse>
Result<std::optional<T>> parse_optional_column(const Row& row, std::optional<int> column, Parse&& parse) {
  if (!column || row.statement().is_null(*column)) return std::optional<T>();
  return parse_column<std::optional<T>>(row, *column, parse);
}

template <class T, class Parse>
Result<std::optional<T>> parse_optional_column(const Row& row, std::string_view name, Parse&& parse) {
  return parse_optional_column<T>(row, row.find(name), parse);
}

// A column the row must have, found beforehand; missing, it fails as a by-name read does.
Result<int> required_column(std::optional<int> column, std::string_view name) {
  if (column) return *column;
  return fail("invalid column name: " + std::string(name));
}

Result<std::vector<std::string>> read_string_list(const Row& row, int column) {
  return parse_column<std::vector<std::string>>(row, column, parse_string_list_json);
}

Result<std::optional<std::string>> read_repeat_source_id(const Row& row, std::optional<int> column) {
  if (!column) return std::optional<std::string>();
  return row.optional_text(*column);
}

Result<std::optional<std::string>> read_repeat_source_id(const Row& row) {
  return read_repeat_source_id(row, row.find("repeat_source_id"));
}

}  // namespace

Result<std::vector<TodoStep>> read_steps_column(const Row& row) {
  LARKWELL_TRY(int column, row.index_of("steps"));
  return parse_column<std::vector<TodoStep>>(row, column, parse_todo_steps_json);
}

Result<std::optional<StepCompletion>> read_step_completion_column(const Row& row) {
  LARKWELL_TRY(int column, row.index_of("step_completion"));
  return parse_column<std::optional<StepCompletion>>(row, column, parse_step_completion_json);
}

Result<std::optional<WorkflowTaskState>> read_workflow_column(const Row& row) {
  return parse_optional_column<WorkflowTaskState>(row, "workflow", parse_workflow_state_json);
}

Result<std::optional<RepeatRule>> read_repeat_column(const Row& row) {
  return parse_optional_column<RepeatRule>(row, "repeat", parse_repeat_rule_json);
}

Result<std::optional<RepeatCompletion>> read_repeat_completion_column(const Row& row) {
  return parse_optional_column<RepeatCompletion>(row, "repeat_completion", parse_repeat_completion_json);
}

TaskRowColumns TaskRowColumns::of(const Row& row) {
  TaskRowColumns c;
  c.created_at = row.find("created_at");
  c.steps = row.find("steps");
  c.step_completion = row.find("step_completion");
  c.workflow = row.find("workflow");
  c.repeat = row.find("repeat");
  c.repeat_completion = row.find("repeat_completion");
  c.repeat_source_id = row.find("repeat_source_id");
  return c;
}

Result<TodoTask> map_list_row(const Row& row) { return map_list_row(row, TaskRowColumns::of(row)); }

Result<TodoTask> map_list_row(const Row& row, const TaskRowColumns& columns) {
  namespace c = task_column;
  TodoTask task;
  LARKWELL_TRY(task.id, row.text(c::id));
  LARKWELL_TRY(task.customer_name, row.text(c::customer_name));
  LARKWELL_TRY(task.title, row.text(c::title));
  LARKWELL_TRY(task.note, row.text(c::note));
  LARKWELL_TRY(task.status, read_status(row, c::status));
  LARKWELL_TRY(task.received_at, row.text(c::received_at));
  LARKWELL_TRY(task.due_at, row.optional_text(c::due_at));
  LARKWELL_TRY(task.reminder_at, row.optional_text(c::reminder_at));
  LARKWELL_TRY(task.reminder_revision, row.integer(c::reminder_revision));
  LARKWELL_TRY(task.reminder_next_at, row.optional_text(c::reminder_next_at));
  LARKWELL_TRY(task.urgent_at, row.optional_text(c::urgent_at));
  LARKWELL_TRY(task.completed_at, row.optional_text(c::completed_at));
  LARKWELL_TRY(task.attachment_paths, read_string_list(row, c::attachment_paths));
  LARKWELL_TRY(task.updated_at, row.text(c::updated_at));
  LARKWELL_TRY(task.archived_at, row.optional_text(c::archived_at));
  LARKWELL_TRY(task.category, read_category(row, c::category));
  LARKWELL_TRY(task.start_at, row.optional_text(c::start_at));
  LARKWELL_TRY(task.waiting_at, row.optional_text(c::waiting_at));
  LARKWELL_TRY(int created_at, required_column(columns.created_at, "created_at"));
  LARKWELL_TRY(task.created_at, row.text(created_at));
  LARKWELL_TRY(int steps, required_column(columns.steps, "steps"));
  LARKWELL_TRY(task.steps, parse_column<std::vector<TodoStep>>(row, steps, parse_todo_steps_json));
  LARKWELL_TRY(int step_completion, required_column(columns.step_completion, "step_completion"));
  LARKWELL_TRY(task.step_completion,
               parse_column<std::optional<StepCompletion>>(row, step_completion, parse_step_completion_json));
  LARKWELL_TRY(task.workflow,
               parse_optional_column<WorkflowTaskState>(row, columns.workflow, parse_workflow_state_json));
  LARKWELL_TRY(task.repeat, parse_optional_column<RepeatRule>(row, columns.repeat, parse_repeat_rule_json));
  LARKWELL_TRY(task.repeat_completion, parse_optional_column<RepeatCompletion>(row, columns.repeat_completion,
                                                                               parse_repeat_completion_json));
  LARKWELL_TRY(task.repeat_source_id, read_repeat_source_id(row, columns.repeat_source_id));
  return task;
}

Result<SyncTaskRow> map_task_row(const Row& row) {
  // Positions in kSyncTaskSelect.
  enum : int {
    id,
    customer_name,
    title,
    note,
    status,
    received_at,
    start_at,
    due_at,
    reminder_at,
    reminder_revision,
    urgent_at,
    waiting_at,
    completed_at,
    archived_at,
    deleted_at,
    attachment_paths,
    version,
    updated_at,
    category,
  };
  SyncTaskRow task;
  LARKWELL_TRY(task.status, read_status(row, status));
  LARKWELL_TRY(task.attachment_paths, read_string_list(row, attachment_paths));
  LARKWELL_TRY(task.workflow, read_workflow_column(row));
  // A row without a readable `repeat_known` says nothing about its rule.
  Result<bool> repeat_known = row.flag("repeat_known");
  if (repeat_known.ok() && *repeat_known) {
    LARKWELL_TRY(std::optional<RepeatRule> rule, read_repeat_column(row));
    task.repeat = std::move(rule);
  }
  LARKWELL_TRY(task.repeat_completion, read_repeat_completion_column(row));
  LARKWELL_TRY(task.repeat_source_id, read_repeat_source_id(row));
  LARKWELL_TRY(bool steps_known, row.flag("steps_known"));
  if (steps_known) {
    LARKWELL_TRY(std::vector<TodoStep> steps, read_steps_column(row));
    task.steps = std::move(steps);
  }
  LARKWELL_TRY(task.step_completion, read_step_completion_column(row));
  LARKWELL_TRY(task.created_at, row.optional_text("sync_created_at"));
  LARKWELL_TRY(task.id, row.text(id));
  LARKWELL_TRY(task.customer_name, row.text(customer_name));
  LARKWELL_TRY(task.title, row.text(title));
  LARKWELL_TRY(task.note, row.text(note));
  LARKWELL_TRY(task.received_at, row.text(received_at));
  LARKWELL_TRY(task.start_at, row.optional_text(start_at));
  LARKWELL_TRY(task.due_at, row.optional_text(due_at));
  LARKWELL_TRY(task.reminder_at, row.optional_text(reminder_at));
  LARKWELL_TRY(task.reminder_revision, row.integer(reminder_revision));
  LARKWELL_TRY(task.urgent_at, row.optional_text(urgent_at));
  LARKWELL_TRY(task.waiting_at, row.optional_text(waiting_at));
  LARKWELL_TRY(task.completed_at, row.optional_text(completed_at));
  LARKWELL_TRY(task.archived_at, row.optional_text(archived_at));
  LARKWELL_TRY(task.deleted_at, row.optional_text(deleted_at));
  LARKWELL_TRY(task.version, row.integer(version));
  LARKWELL_TRY(task.updated_at, row.text(updated_at));
  LARKWELL_TRY(task.category, read_category(row, category));
  return task;
}

BackupRowColumns BackupRowColumns::of(const Row& row) {
  BackupRowColumns c;
  c.task = TaskRowColumns::of(row);
  c.steps_known = row.find("steps_known");
  c.repeat_known = row.find("repeat_known");
  c.created_at = row.find("created_at");
  c.deleted_at = row.find("deleted_at");
  c.version = row.find("version");
  return c;
}

Result<BackupRecord> map_backup_row(const Row& row) { return map_backup_row(row, BackupRowColumns::of(row)); }

Result<BackupRecord> map_backup_row(const Row& row, const BackupRowColumns& columns) {
  BackupRecord record;
  LARKWELL_TRY(record.task, map_list_row(row, columns.task));
  LARKWELL_TRY(int steps_known_column, required_column(columns.steps_known, "steps_known"));
  LARKWELL_TRY(bool steps_known, row.flag(steps_known_column));
  // A row without a readable `repeat_known` (an older layout) tells nothing about its rule.
  Result<bool> repeat_known =
      columns.repeat_known ? row.flag(*columns.repeat_known) : Result<bool>(fail("no repeat_known"));
  if (steps_known && record.task.steps.empty()) record.steps_known = true;
  if (repeat_known.ok() && *repeat_known && !record.task.repeat) record.repeat_known = true;
  LARKWELL_TRY(int created_at, required_column(columns.created_at, "created_at"));
  LARKWELL_TRY(record.created_at, row.text(created_at));
  LARKWELL_TRY(int deleted_at, required_column(columns.deleted_at, "deleted_at"));
  LARKWELL_TRY(record.deleted_at, row.optional_text(deleted_at));
  LARKWELL_TRY(int version, required_column(columns.version, "version"));
  LARKWELL_TRY(record.version, row.integer(version));
  return record;
}

Result<ReminderInstance> map_reminder_row(const Row& row) {
  ReminderInstance reminder;
  LARKWELL_TRY(reminder.instance_id, row.text(0));
  LARKWELL_TRY(reminder.task_id, row.text(1));
  LARKWELL_TRY(reminder.revision, row.integer(2));
  LARKWELL_TRY(reminder.original_at, row.text(3));
  LARKWELL_TRY(reminder.next_trigger_at, row.text(4));
  LARKWELL_TRY(reminder.status, row.text(5));
  LARKWELL_TRY(reminder.delivered_at, row.optional_text(6));
  LARKWELL_TRY(reminder.handled_at, row.optional_text(7));
  LARKWELL_TRY(reminder.action, row.optional_text(8));
  LARKWELL_TRY(reminder.title, row.text(9));
  LARKWELL_TRY(reminder.customer_name, row.text(10));
  return reminder;
}

std::string steps_column_text(const std::vector<TodoStep>& steps) {
  std::string out;
  serialize_todo_steps(steps, out);
  return out;
}

std::string step_completion_column_text(const std::optional<StepCompletion>& completion) {
  std::string out;
  serialize_optional_step_completion(completion, out);
  return out;
}

std::string repeat_completion_column_text(const std::optional<RepeatCompletion>& completion) {
  std::string out;
  serialize_optional_repeat_completion(completion, out);
  return out;
}

std::string string_list_text(const std::vector<std::string>& texts) {
  std::string out;
  serialize_string_list(texts, out);
  return out;
}

std::string string_map_text(const std::map<std::string, std::string>& entries) {
  json::Writer w;
  w.begin_object();
  for (const auto& [key, value] : entries) w.key(key).value(value);
  w.end_object();
  return w.take();
}

std::string workflow_state_column_text(const WorkflowTaskState& state) {
  std::string out;
  serialize_workflow_task_state(state, out);
  return out;
}

}  // namespace larkwell
