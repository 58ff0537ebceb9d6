#include "store/steps.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "base/time.h"
#include "store/list.h"
#include "store/rows.h"
#include "store/status.h"
#include "store/storage.h"
#include "store/workflow.h"

namespace larkwell {

namespace {

constexpr std::size_t kMaxStepIdBytes = 64;
constexpr std::size_t kMaxStepTextCharacters = 200;

bool has_completed_step(const std::vector<TodoStep>& steps, std::string_view id) {
  return std::any_of(steps.begin(), steps.end(),
                     [&](const TodoStep& step) { return step.completed && step.id == id; });
}

bool all_completed(const std::vector<TodoStep>& steps) {
  return std::all_of(steps.begin(), steps.end(), [](const TodoStep& step) { return step.completed; });
}

Status update_steps_row(sqlite::Connection& db, std::string_view id, const std::vector<TodoStep>& steps,
                        const std::optional<StepCompletion>& completion, std::string_view now) {
  auto run = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement,
                 db.cached("UPDATE todo_tasks SET steps=?2, step_completion=?3, steps_known=1, "
                           "updated_at=?4, version=version+1 WHERE id=?1"));
    LARKWELL_TRY_STATUS(
        statement.bind_all(id, steps_column_text(steps), step_completion_column_text(completion), now));
    return statement.run();
  };
  return storage(run());
}

Status update_step_completion(sqlite::Connection& db, std::string_view id, const StepCompletion& completion) {
  auto run = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement,
                 db.prepare("UPDATE todo_tasks SET step_completion=?2 WHERE id=?1"));
    LARKWELL_TRY_STATUS(statement.bind_all(id, step_completion_column_text(completion)));
    return statement.run();
  };
  return storage(run());
}

}  // namespace

Result<std::vector<TodoStep>> normalize_steps(const std::vector<TodoStep>& steps) {
  // Counted before blank steps are dropped.
  if (steps.size() > kMaxSteps) return fail("一条任务最多添加100个步骤");
  std::vector<TodoStep> kept;
  std::set<std::string_view> ids;
  for (const TodoStep& step : steps) {
    std::string text = trim_white_space(step.text);
    if (text.empty()) continue;
    if (step.id.empty() || step.id.size() > kMaxStepIdBytes || ids.count(step.id))
      return fail("步骤标识重复或无效，请重新打开步骤");
    if (scalar_count(text) > kMaxStepTextCharacters) return fail("每个步骤最多填写200个字");
    ids.insert(step.id);
    kept.push_back(TodoStep{step.id, std::move(text), step.completed});
  }
  return kept;
}

Status validate_synced_steps(const std::vector<TodoStep>& steps,
                             const std::optional<StepCompletion>& completion, TodoStatus status) {
  LARKWELL_TRY(std::vector<TodoStep> normalized, normalize_steps(steps));
  if (normalized != steps) return fail("同步步骤内容无效");
  if (!completion) return {};
  const bool fits = !steps.empty() && status == TodoStatus::completed &&
                    completion->previous_status != TodoStatus::completed && all_completed(steps) &&
                    std::any_of(steps.begin(), steps.end(),
                                [&](const TodoStep& step) { return step.id == completion->trigger_step_id; });
  if (!fits) return fail("同步步骤完成记录无效");
  return {};
}

Result<TodoTask> write_task_steps(sqlite::Connection& db, const TodoTask& task,
                                  const std::vector<TodoStep>& steps,
                                  const std::optional<std::string>& completed_step_id, std::string_view now) {
  const bool open = task.status != TodoStatus::completed && !task.archived_at;
  // A step that the stored list lacks, or holds unchecked, counts as newly checked.
  const bool triggered = open && !steps.empty() && all_completed(steps) && completed_step_id &&
                         has_completed_step(steps, *completed_step_id) &&
                         !has_completed_step(task.steps, *completed_step_id);
  const bool start = task.status == TodoStatus::pending && !task.archived_at &&
                     std::any_of(steps.begin(), steps.end(), [](const TodoStep& s) { return s.completed; });
  // Any change to the list drops the record of which step completed the task.
  std::optional<StepCompletion> kept;
  if (steps == task.steps) kept = task.step_completion;

  LARKWELL_TRY_STATUS(update_steps_row(db, task.id, steps, kept, now));
  if (triggered) {
    LARKWELL_TRY_STATUS(change_status_through_workflow(db, task.id, TodoStatus::completed, now));
    // The status change clears step_completion, so the record goes in after it.
    LARKWELL_TRY_STATUS(update_step_completion(db, task.id, StepCompletion{task.status, *completed_step_id}));
  } else if (start) {
    LARKWELL_TRY_STATUS(change_status_through_workflow(db, task.id, TodoStatus::in_progress, now));
  }
  return load_live_task(db, task.id);
}

Result<TodoTask> set_task_steps(sqlite::Connection& db, std::string_view id,
                                const std::vector<TodoStep>& steps,
                                const std::optional<std::string>& completed_step_id,
                                const std::optional<std::string>& expected_updated_at) {
  LARKWELL_TRY(std::vector<TodoStep> normalized, normalize_steps(steps));
  return in_transaction(db, [&]() -> Result<TodoTask> {
    LARKWELL_TRY(TodoTask task, load_live_task(db, id));
    if (task.archived_at || task.status == TodoStatus::completed)
      return fail(std::string(kFinishedStepsMessage));
    if (expected_updated_at && *expected_updated_at != task.updated_at)
      return fail("任务已更新，请重新打开步骤后再修改");
    std::string now = now_timestamp();
    return write_task_steps(db, task, normalized, completed_step_id, now);
  });
}

}  // namespace larkwell
