#include "records/step_json.h"

#include "json/writer.h"
#include "records/todo_status.h"

namespace larkwell {

void serialize_todo_step(const TodoStep& step, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("id").value(step.id);
  w.key("text").value(step.text);
  w.key("completed").value(step.completed);
  w.end_object();
}

void serialize_todo_steps(const std::vector<TodoStep>& steps, std::string& out) {
  json::Writer w(out);
  w.begin_array();
  for (const TodoStep& step : steps) w.value_by(serialize_todo_step, step);
  w.end_array();
}

void serialize_step_completion(const StepCompletion& completion, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("previousStatus").value(todo_status_name(completion.previous_status));
  w.key("triggerStepId").value(completion.trigger_step_id);
  w.end_object();
}

void serialize_optional_step_completion(const std::optional<StepCompletion>& completion, std::string& out) {
  if (completion)
    serialize_step_completion(*completion, out);
  else
    out += "null";
}

}  // namespace larkwell

namespace larkwell {

namespace {
constexpr std::string_view status_names[] = {"pending", "in_progress", "completed"};
constexpr std::string_view todo_step_members[] = {"id", "text", "completed"};
constexpr std::string_view step_completion_members[] = {"previousStatus", "triggerStepId"};
const json_in::RecordShape todo_step_shape{"TodoStep", todo_step_members, true};
const json_in::RecordShape step_completion_shape{"StepCompletion", step_completion_members, true};
}  // namespace

Result<TodoStatus> deserialize_todo_status(json_in::Reader& reader) {
  LARKWELL_TRY(std::size_t index, json_in::read_variant(reader, status_names, "TodoStatus"));
  return static_cast<TodoStatus>(index);
}

Result<TodoStep> deserialize_todo_step(json_in::Reader& reader) {
  TodoStep step;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, todo_step_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0: {
                     LARKWELL_TRY(step.id, reader.read_string());
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(step.text, reader.read_string());
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(step.completed, reader.read_bool());
                     return {};
                   }
                 }
               }));
  for (std::size_t i : {0u, 1u}) {
    if (!form.has(i)) return json_in::missing_member(reader, todo_step_shape, form, i);
  }
  return step;  // a missing `completed` stays false
}

Result<std::vector<TodoStep>> deserialize_todo_steps(json_in::Reader& reader) {
  return json_in::read_list<TodoStep>(reader, deserialize_todo_step);
}

Result<StepCompletion> deserialize_step_completion(json_in::Reader& reader) {
  StepCompletion completion;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, step_completion_shape, [&](std::size_t i) -> Status {
                 if (i == 0) {
                   LARKWELL_TRY(completion.previous_status, deserialize_todo_status(reader));
                 } else {
                   LARKWELL_TRY(completion.trigger_step_id, reader.read_string());
                 }
                 return {};
               }));
  for (std::size_t i : {0u, 1u}) {
    if (!form.has(i)) return json_in::missing_member(reader, step_completion_shape, form, i);
  }
  return completion;
}

Result<std::optional<StepCompletion>> deserialize_optional_step_completion(json_in::Reader& reader) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return std::optional<StepCompletion>();
  LARKWELL_TRY(StepCompletion completion, deserialize_step_completion(reader));
  return std::optional<StepCompletion>(std::move(completion));
}

Result<std::vector<TodoStep>> parse_todo_steps_json(std::string_view text) {
  return json_in::read_whole<std::vector<TodoStep>>(text, deserialize_todo_steps);
}

Result<std::optional<StepCompletion>> parse_step_completion_json(std::string_view text) {
  return json_in::read_whole<std::optional<StepCompletion>>(text, deserialize_optional_step_completion);
}

}  // namespace larkwell
