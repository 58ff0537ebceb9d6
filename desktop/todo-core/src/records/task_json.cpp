#include "records/task_json.h"

#include "records/json_out.h"
#include "records/repeat_json.h"
#include "records/step_json.h"
#include "records/string_list_json.h"
#include "records/workflow_json.h"

namespace larkwell {

void serialize_todo_task(const TodoTask& task, std::string& out) {
  out += '{';
  if (task.workflow) {
    json_out::key(out, "workflow", true);
    serialize_workflow_task_state(*task.workflow, out);
    out += ',';
  }
  json_out::key(out, "repeat", true);
  serialize_optional_repeat_rule(task.repeat, out);
  json_out::key(out, "repeatCompletion");
  serialize_optional_repeat_completion(task.repeat_completion, out);
  json_out::key(out, "repeatSourceId");
  json_out::optional_string(out, task.repeat_source_id);
  json_out::key(out, "id");
  json_out::string(out, task.id);
  json_out::key(out, "steps");
  serialize_todo_steps(task.steps, out);
  if (task.step_completion) {
    json_out::key(out, "stepCompletion");
    serialize_step_completion(*task.step_completion, out);
  }
  json_out::key(out, "customerName");
  json_out::string(out, task.customer_name);
  json_out::key(out, "category");
  json_out::string(out, task.category);
  json_out::key(out, "title");
  json_out::string(out, task.title);
  json_out::key(out, "note");
  json_out::string(out, task.note);
  json_out::key(out, "status");
  serialize_todo_status(task.status, out);
  json_out::key(out, "createdAt");
  json_out::string(out, task.created_at);
  json_out::key(out, "receivedAt");
  json_out::string(out, task.received_at);
  json_out::key(out, "startAt");
  json_out::optional_string(out, task.start_at);
  json_out::key(out, "dueAt");
  json_out::optional_string(out, task.due_at);
  json_out::key(out, "reminderAt");
  json_out::optional_string(out, task.reminder_at);
  json_out::key(out, "reminderRevision");
  json_out::integer(out, task.reminder_revision);
  json_out::key(out, "reminderNextAt");
  json_out::optional_string(out, task.reminder_next_at);
  json_out::key(out, "urgentAt");
  json_out::optional_string(out, task.urgent_at);
  json_out::key(out, "waitingAt");
  json_out::optional_string(out, task.waiting_at);
  json_out::key(out, "completedAt");
  json_out::optional_string(out, task.completed_at);
  json_out::key(out, "attachmentPaths");
  serialize_string_list(task.attachment_paths, out);
  json_out::key(out, "updatedAt");
  json_out::string(out, task.updated_at);
  json_out::key(out, "archivedAt");
  json_out::optional_string(out, task.archived_at);
  out += '}';
}

void serialize_todo_tasks(const std::vector<TodoTask>& tasks, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (i) out += ',';
    serialize_todo_task(tasks[i], out);
  }
  out += ']';
}

}  // namespace larkwell

namespace larkwell {

namespace {

constexpr std::string_view todo_task_members[] = {
    "workflow",    "repeat",           "repeatCompletion", "repeatSourceId", "id",
    "steps",       "stepCompletion",   "customerName",     "category",       "title",
    "note",        "status",           "createdAt",        "receivedAt",     "startAt",
    "dueAt",       "reminderAt",       "reminderRevision", "reminderNextAt", "urgentAt",
    "waitingAt",   "completedAt",      "attachmentPaths",  "updatedAt",      "archivedAt",
};
const json_in::RecordShape todo_task_shape{"TodoTask", todo_task_members, true};

enum TaskMember : std::size_t {
  workflow, repeat, repeat_completion, repeat_source_id, id, steps, step_completion, customer_name,
  category, title, note, status, created_at, received_at, start_at, due_at, reminder_at,
  reminder_revision, reminder_next_at, urgent_at, waiting_at, completed_at, attachment_paths,
  updated_at, archived_at,
};

// What a member that was not given becomes.
enum class Settle { absent, defaulted, required };

Settle object_rule(std::size_t m) {
  switch (m) {
    case id: case customer_name: case title: case note: case status: case received_at:
    case attachment_paths: case updated_at:
      return Settle::required;
    case steps: case category: case created_at: case reminder_revision:
      return Settle::defaulted;
    default:
      return Settle::absent;
  }
}

// The array form requires more: every optional member but these nine fails when the array ends
// before it.
Settle array_rule(std::size_t m) {
  switch (m) {
    case workflow: case repeat: case repeat_completion: case repeat_source_id: case step_completion:
    case start_at: case reminder_at: case reminder_next_at: case waiting_at:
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
  LARKWELL_TRY(json_in::RecordForm form, json_in::read_record(reader, todo_task_shape, [&](std::size_t m) -> Status {
    switch (m) {
      case workflow: { LARKWELL_TRY(t.workflow, deserialize_optional_workflow_task_state(reader)); return {}; }
      case repeat: { LARKWELL_TRY(t.repeat, deserialize_optional_repeat_rule(reader)); return {}; }
      case repeat_completion: {
        LARKWELL_TRY(t.repeat_completion, deserialize_optional_repeat_completion(reader));
        return {};
      }
      case repeat_source_id: return optional_text(t.repeat_source_id);
      case id: return text(t.id);
      case steps: { LARKWELL_TRY(t.steps, deserialize_todo_steps(reader)); return {}; }
      case step_completion: {
        LARKWELL_TRY(t.step_completion, deserialize_optional_step_completion(reader));
        return {};
      }
      case customer_name: return text(t.customer_name);
      case category: return text(t.category);
      case title: return text(t.title);
      case note: return text(t.note);
      case status: { LARKWELL_TRY(t.status, deserialize_todo_status(reader)); return {}; }
      case created_at: return text(t.created_at);
      case received_at: return text(t.received_at);
      case start_at: return optional_text(t.start_at);
      case due_at: return optional_text(t.due_at);
      case reminder_at: return optional_text(t.reminder_at);
      case reminder_revision: {
        LARKWELL_TRY(t.reminder_revision, reader.read_integer(INT64_MIN, INT64_MAX, "i64"));
        return {};
      }
      case reminder_next_at: return optional_text(t.reminder_next_at);
      case urgent_at: return optional_text(t.urgent_at);
      case waiting_at: return optional_text(t.waiting_at);
      case completed_at: return optional_text(t.completed_at);
      case attachment_paths: { LARKWELL_TRY(t.attachment_paths, deserialize_string_list(reader)); return {}; }
      case updated_at: return text(t.updated_at);
      default: return optional_text(t.archived_at);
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
