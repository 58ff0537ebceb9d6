#pragma once
// A task's checklist: checking step lists, writing them, and the status changes they cause.
// Checking a step of a pending task starts it; checking the last open step, named as the step just
// checked, completes it and records which step did so and from which status, so that reopening can
// put both back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/step.h"
#include "records/task.h"
#include "records/todo_status.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::size_t kMaxSteps = 100;
// A completed or archived task keeps its checklist, whether the steps come alone or with an edit.
inline constexpr std::string_view kFinishedStepsMessage = "请先撤回任务，再修改步骤";

// Trims each step's text, drops blank steps and checks ids and lengths; the first bad step decides
// the message.
Result<std::vector<TodoStep>> normalize_steps(const std::vector<TodoStep>& steps);

// A list received by sync must already be normalized, and a completion record must fit it.
Status validate_synced_steps(const std::vector<TodoStep>& steps,
                             const std::optional<StepCompletion>& completion, TodoStatus status);

// Writes a normalized list for `task` (as loaded in the caller's transaction) and derives the
// status change; `completed_step_id` names the step the user just checked.
Result<TodoTask> write_task_steps(sqlite::Connection& db, const TodoTask& task,
                                  const std::vector<TodoStep>& steps,
                                  const std::optional<std::string>& completed_step_id, std::string_view now);

// Replaces a task's steps in its own transaction; refuses completed and archived tasks and, when
// `expected_updated_at` is given, a task written since.
Result<TodoTask> set_task_steps(sqlite::Connection& db, std::string_view id,
                                const std::vector<TodoStep>& steps,
                                const std::optional<std::string>& completed_step_id,
                                const std::optional<std::string>& expected_updated_at);

}  // namespace larkwell
