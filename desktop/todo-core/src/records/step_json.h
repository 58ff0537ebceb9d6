#pragma once
// JSON forms of a task's checklist and step completion: the `steps` and `step_completion` column
// texts and the task members `steps` and `stepCompletion`. Unknown members are skipped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json_in.h"
#include "records/step.h"

namespace larkwell {

// Writers append compact JSON and cannot fail.
void serialize_todo_step(const TodoStep& step, std::string& out);
void serialize_todo_steps(const std::vector<TodoStep>& steps, std::string& out);
void serialize_step_completion(const StepCompletion& completion, std::string& out);
// "null" for none: the `step_completion` column text.
void serialize_optional_step_completion(const std::optional<StepCompletion>& completion, std::string& out);

// Readers stand before a value and leave the reader behind it.
Result<TodoStatus> deserialize_todo_status(json_in::Reader& reader);
Result<TodoStep> deserialize_todo_step(json_in::Reader& reader);
Result<std::vector<TodoStep>> deserialize_todo_steps(json_in::Reader& reader);
Result<StepCompletion> deserialize_step_completion(json_in::Reader& reader);
Result<std::optional<StepCompletion>> deserialize_optional_step_completion(json_in::Reader& reader);

// Whole column texts: one value, then only white space. "null" is refused for steps.
Result<std::vector<TodoStep>> parse_todo_steps_json(std::string_view text);
Result<std::optional<StepCompletion>> parse_step_completion_json(std::string_view text);

}  // namespace larkwell
