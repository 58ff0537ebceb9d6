#include "records/task_json.h"

#include "json/writer.h"
#include "records/repeat_json.h"
#include "records/step_json.h"
#include "records/string_list_json.h"
#include "records/todo_status.h"
#include "records/workflow_json.h"

namespace larkwell {

void serialize_todo_task(const TodoTask& task, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  if (task.workflow) w.key("workflow").value_by(serialize_workflow_task_state, *task.workflow);
  w.key("repeat").value_by(serialize_optional_repeat_rule, task.repeat);
  w.key("repeatCompletion").value_by(serialize_optional_repeat_completion, task.repeat_completion);
  w.key("repeatSourceId").value(task.repeat_source_id);
  w.key("id").value(task.id);
  w.key("steps").value_by(serialize_todo_steps, task.steps);
  if (task.step_completion)
    w.key("stepCompletion").value_by(serialize_step_completion, *task.step_completion);
  w.key("customerName").value(task.customer_name);
  w.key("category").value(task.category);
  w.key("title").value(task.title);
  w.key("note").value(task.note);
  w.key("status").value(todo_status_name(task.status));
  w.key("createdAt").value(task.created_at);
  w.key("receivedAt").value(task.received_at);
  w.key("startAt").value(task.start_at);
  w.key("dueAt").value(task.due_at);
  w.key("reminderAt").value(task.reminder_at);
  w.key("reminderRevision").value(task.reminder_revision);
  w.key("reminderNextAt").value(task.reminder_next_at);
  w.key("urgentAt").value(task.urgent_at);
  w.key("waitingAt").value(task.waiting_at);
  w.key("completedAt").value(task.completed_at);
  w.key("attachmentPaths").value_by(serialize_string_list, task.attachment_paths);
  w.key("updatedAt").value(task.updated_at);
  w.key("archivedAt").value(task.archived_at);
  w.end_object();
}

void serialize_todo_tasks(const std::vector<TodoTask>& tasks, std::string& out) {
  json::Writer w(out);
  w.begin_array();
  for (const TodoTask& task : tasks) w.value_by(serialize_todo_task, task);
  w.end_array();
}

}  // namespace larkwell

namespace larkwell {

namespace {

constexpr std::string_view todo_task_members[] = {
    "workflow",  "repeat",         "repeatCompletion", "repeatSourceId", "id",
    "steps",     "stepCompletion", "customerName",     "category",       "title",
    "note",      "status",         "createdAt",        "receivedAt",     "startAt",
    "dueAt",     "reminderAt",     "reminderRevision", "reminderNextAt", "urgentAt",
    "waitingAt", "completedAt",    "attachmentPaths",  "updatedAt",      "archivedAt",
};
const json_in::RecordShape todo_task_shape{"TodoTask", todo_task_members, true};

enum TaskMember : std::size_t {
  workflow,
  repeat,
  repeat_completion,
  repeat_source_id,
  id,
  steps,
  step_completion,
  customer_name,
  category,
  title,
  note,
  status,
  created_at,
  received_at,
  start_at,
  due_at,
  reminder_at,
  reminder_revision,
  reminder_next_at,
  urgent_at,
  waiting_at,
  completed_at,
  attachment_paths,
  updated_at,
  archived_at,
};

// What a member that was not given becomes.
enum class Settle { absent, defaulted, required };

Settle object_rule(std::size_t m) {
  switch (m) {
    case id:
    case customer_name:
    case title:
    case note:
    case status:
    case received_at:
    case attachment_paths:
    case updated_at:
      return Settle::required;
    case steps:
    case category:
    case created_at:
    case reminder_revision:
      return Settle::defaulted;
    default:
      return Settle::absent;
  }
}

// The array form requires more: every optional member but these nine fails when the array ends
// before it.
Settle array_rule(std::size_t m) {
  switch (m) {
    case workflow:
    case repeat:
    case repeat_completion:
    case repeat_source_id:
    case step_completion:
    case start_at:
    case reminder_at:
    case reminder_next_at:
    case waiting_at:
      return Settle::absent;
    default:
      return object_rule(m) == Settle::defaulted ? Settle::defaulted : Settle::required;
  }
}

}  // namespace

Result<TodoTask> deserialize_todo_task(json_in::Reader& reader) {
  TodoTask t;
  auto text = [&](std::string& field) -> Status {
    LARKWELL_TRY(field, reader.read_string());
    return {};
  };
  auto optional_text = [&](std::optional<std::string>& field) -> Status {
    LARKWELL_TRY(field, reader.read_optional_string());
    return {};
  };
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, todo_task_shape, [&](std::size_t m) -> Status {
                 switch (m) {
                   case workflow: {
                     LARKWELL_TRY(t.workflow, deserialize_optional_workflow_task_state(reader));
                     return {};
                   }
                   case repeat: {
                     LARKWELL_TRY(t.repeat, deserialize_optional_repeat_rule(reader));
                     return {};
                   }
                   case repeat_completion: {
                     LARKWELL_TRY(t.repeat_completion, deserialize_optional_repeat_completion(reader));
                     return {};
                   }
                   case repeat_source_id:
                     return optional_text(t.repeat_source_id);
                   case id:
                     return text(t.id);
                   case steps: {
                     LARKWELL_TRY(t.steps, deserialize_todo_steps(reader));
                     return {};
                   }
                   case step_completion: {
                     LARKWELL_TRY(t.step_completion, deserialize_optional_step_completion(reader));
                     return {};
                   }
                   case customer_name:
                     return text(t.customer_name);
                   case category:
                     return text(t.category);
                   case title:
                     return text(t.title);
                   case note:
                     return text(t.note);
                   case status: {
                     LARKWELL_TRY(t.status, deserialize_todo_status(reader));
                     return {};
                   }
                   case created_at:
                     return text(t.created_at);
                   case received_at:
                     return text(t.received_at);
                   case start_at:
                     return optional_text(t.start_at);
                   case due_at:
                     return optional_text(t.due_at);
                   case reminder_at:
                     return optional_text(t.reminder_at);
                   case reminder_revision: {
                     LARKWELL_TRY(t.reminder_revision, reader.read_integer(INT64_MIN, INT64_MAX, "i64"));
                     return {};
                   }
                   case reminder_next_at:
                     return optional_text(t.reminder_next_at);
                   case urgent_at:
                     return optional_text(t.urgent_at);
                   case waiting_at:
                     return optional_text(t.waiting_at);
                   case completed_at:
                     return optional_text(t.completed_at);
                   case attachment_paths: {
                     LARKWELL_TRY(t.attachment_paths, deserialize_string_list(reader));
                     return {};
                   }
                   case updated_at:
                     return text(t.updated_at);
                   default:
                     return optional_text(t.archived_at);
                 }
               }));
  for (std::size_t m = 0; m < std::size(todo_task_members); ++m) {
    if (form.has(m)) continue;
    if ((form.array ? array_rule(m) : object_rule(m)) == Settle::required) {
      return json_in::missing_member(reader, todo_task_shape, form, m);
    }
  }
  return t;  // defaults and absent members are already in place
}

}  // namespace larkwell
