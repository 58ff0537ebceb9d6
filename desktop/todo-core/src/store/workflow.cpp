#include "store/workflow.h"

#include <algorithm>
#include <chrono>

#include "base/time.h"
#include "store/list.h"
#include "store/rows.h"
#include "store/status.h"
#include "store/storage.h"
#include "store/workflow_definition.h"

namespace larkwell {

namespace {

// The stage a status stands for when a task has no stored state.
std::string_view default_stage_of(TodoStatus status) {
  switch (status) {
    case TodoStatus::pending:
      return "pending";
    case TodoStatus::in_progress:
      return "progress";
    case TodoStatus::completed:
      return "done";
  }
  return "pending";
}

// Appends the stage left behind, keeping the latest entries only.
void push_history(std::vector<WorkflowHistoryEntry>& history, WorkflowHistoryEntry entry) {
  history.push_back(std::move(entry));
  if (history.size() > kMaxWorkflowHistory)
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kMaxWorkflowHistory));
}

bool defines(const WorkflowDefinition& definition, std::string_view stage_id) {
  return std::any_of(definition.stages.begin(), definition.stages.end(),
                     [&](const WorkflowStage& stage) { return stage.id == stage_id; });
}

Status write_workflow_column(sqlite::Connection& db, std::string_view id, const WorkflowTaskState& state) {
  auto run = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement, db.cached("UPDATE todo_tasks SET workflow=?2 WHERE id=?1"));
    LARKWELL_TRY_STATUS(statement.bind_all(id, workflow_state_column_text(state)));
    return statement.run();
  };
  return storage(run());
}

// Runs a stage command on a task that stage commands may change, in one transaction.
template <class Move>
Result<TodoTask> run_stage_command(sqlite::Connection& db, std::string_view id,
                                   const std::optional<std::string>& expected_updated_at, Move&& move) {
  return in_transaction(db, [&]() -> Result<TodoTask> {
    LARKWELL_TRY(TodoTask task, check_task_progress_editable(db, id, expected_updated_at));
    std::string now = now_timestamp();
    return move(task, now);
  });
}

}  // namespace

Result<bool> workflow_column_present(sqlite::Connection& db) {
  // Asked on every task creation: read from the schema SQLite holds, since the table-valued
  // pragma compiled a statement of its own at every step, a tenth of a create's time.
  return storage(db.has_column("todo_tasks", "workflow"));
}

WorkflowTaskState current_workflow_state(const TodoTask& task) {
  if (task.workflow) return *task.workflow;
  return WorkflowTaskState{std::string(default_stage_of(task.status)), std::nullopt, {}};
}

std::string next_change_time(std::string_view updated_at, std::string_view now) {
  auto last = parse_rfc3339(updated_at);
  auto current = parse_rfc3339(now);
  if (last && current && *last >= *current) return format_utc_timestamp(*last + std::chrono::milliseconds(1));
  return std::string(now);
}

Status init_task_workflow(sqlite::Connection& db, std::string_view id) {
  LARKWELL_TRY(bool present, workflow_column_present(db));
  if (!present) return {};
  return write_workflow_column(db, id, WorkflowTaskState{"pending", std::nullopt, {}});
}

std::string initial_workflow_column_text() {
  return workflow_state_column_text(WorkflowTaskState{"pending", std::nullopt, {}});
}

Result<TodoTask> check_task_progress_editable(sqlite::Connection& db, std::string_view id,
                                              const std::optional<std::string>& expected_updated_at) {
  LARKWELL_TRY(bool present, workflow_column_present(db));
  if (!present) return fail("资料尚未完成安全升级，普通任务仍可使用");
  LARKWELL_TRY(TodoTask task, load_live_task(db, id));
  if (expected_updated_at && *expected_updated_at != task.updated_at) return fail("任务已更新，请关闭后重试");
  if (task.archived_at) return fail(std::string(kArchivedProgressMessage));
  return task;
}

Result<TodoTask> move_to_stage(sqlite::Connection& db, const TodoTask& task, std::string_view target,
                               std::string_view now) {
  LARKWELL_TRY(WorkflowDefinition definition, read_workflow_definition(db));
  if (!defines(definition, target)) return fail("目标阶段已改变，请刷新后重试");
  WorkflowTaskState state = current_workflow_state(task);
  if (state.stage_id == target) return task;
  std::string changed_at = next_change_time(task.updated_at, now);
  push_history(state.history, WorkflowHistoryEntry{state.stage_id, state.started_at, task.completed_at});
  // The start time records when the task first left `pending`; later moves keep it.
  if (!state.started_at && state.stage_id == "pending") state.started_at = changed_at;
  state.stage_id = std::string(target);
  std::optional<std::string> completed_at;
  if (target == "done") completed_at = changed_at;
  return set_task_stage_state(db, task, state, changed_at, completed_at);
}

Result<TodoTask> set_task_stage_state(sqlite::Connection& db, const TodoTask& task,
                                      const WorkflowTaskState& state, std::string_view changed_at,
                                      const std::optional<std::string>& completed_at) {
  if (task.archived_at) return fail(std::string(kArchivedProgressMessage));
  TodoStatus status = status_of_stage(state.stage_id);
  LARKWELL_TRY_STATUS(validate_workflow_task_state(state, status));
  const bool status_changes = status != task.status;
  // The status change raises the version itself, so the move as a whole raises it by one.
  if (status_changes) LARKWELL_TRY_STATUS(apply_status_change(db, task.id, status, changed_at));
  auto run = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement,
                 db.cached("UPDATE todo_tasks SET workflow=?2, completed_at=?3, updated_at=?4, "
                           "version=version+?5 WHERE id=?1 AND deleted_at IS NULL"));
    LARKWELL_TRY_STATUS(statement.bind_all(task.id, workflow_state_column_text(state), completed_at,
                                           changed_at, static_cast<std::int64_t>(status_changes ? 0 : 1)));
    return statement.run();
  };
  LARKWELL_TRY_STATUS(storage(run()));
  return load_live_task(db, task.id);
}

Result<TodoTask> advance_to_next_stage(sqlite::Connection& db, const TodoTask& task, std::string_view now) {
  LARKWELL_TRY(bool present, workflow_column_present(db));
  if (!present) return apply_status_change(db, task.id, TodoStatus::completed, now);
  LARKWELL_TRY(WorkflowDefinition definition, read_workflow_definition(db));
  const std::string stage_id = current_workflow_state(task).stage_id;
  auto& stages = definition.stages;
  auto here = std::find_if(stages.begin(), stages.end(),
                           [&](const WorkflowStage& stage) { return stage.id == stage_id; });
  if (here == stages.end()) return fail("任务阶段已改变，请检查状态设置");
  auto next = here + 1 == stages.end() ? here : here + 1;
  return move_to_stage(db, task, next->id, now);
}

Result<TodoTask> change_status_through_workflow(sqlite::Connection& db, std::string_view id,
                                                TodoStatus target, std::string_view now) {
  LARKWELL_TRY(TodoTask task, load_live_task(db, id));
  if (task.archived_at) return fail(std::string(kArchivedProgressMessage));
  LARKWELL_TRY(bool present, workflow_column_present(db));
  const bool reopening_to_pending = target == TodoStatus::pending && task.status == TodoStatus::completed;
  if (!present) {
    // A task that a step completed goes back to where it stood before that step.
    if (reopening_to_pending && task.step_completion) target = task.step_completion->previous_status;
    return apply_status_change(db, id, target, now);
  }
  if (target == task.status) return task;
  if (reopening_to_pending && task.workflow && !task.workflow->history.empty())
    return undo_stage_move(db, task, now);
  LARKWELL_TRY(WorkflowDefinition definition, read_workflow_definition(db));
  std::string stage;
  switch (target) {
    case TodoStatus::pending:
      stage = "pending";
      if (task.status == TodoStatus::completed && !task.workflow && task.step_completion)
        stage = default_stage_of(task.step_completion->previous_status);
      break;
    case TodoStatus::in_progress:
      stage = definition.stages[1].id;
      break;
    case TodoStatus::completed:
      stage = "done";
      break;
  }
  return move_to_stage(db, task, stage, now);
}

Result<TodoTask> undo_stage_move(sqlite::Connection& db, const TodoTask& task, std::string_view now) {
  WorkflowTaskState state = current_workflow_state(task);
  if (!state.history.empty()) {
    WorkflowHistoryEntry last = state.history.back();
    state.history.pop_back();
    LARKWELL_TRY(WorkflowDefinition definition, read_workflow_definition(db));
    if (!defines(definition, last.stage_id)) return fail("撤销目标阶段已改变，请保留任务并检查状态设置");
    WorkflowTaskState previous{last.stage_id, last.started_at, std::move(state.history)};
    // Going back into `done` restores the completion time the task had there.
    return set_task_stage_state(db, task, previous, next_change_time(task.updated_at, now),
                                last.completed_at);
  }
  if (task.status == TodoStatus::in_progress && state.stage_id == "progress")
    return move_to_stage(db, task, "pending", now);
  if (task.status == TodoStatus::completed && state.stage_id == "done") {
    std::string_view target = task.step_completion ? default_stage_of(task.step_completion->previous_status)
                                                   : std::string_view("pending");
    return move_to_stage(db, task, target, now);
  }
  return task;
}

Result<TodoTask> advance_task(sqlite::Connection& db, std::string_view id,
                              const std::optional<std::string>& expected_updated_at) {
  return run_stage_command(db, id, expected_updated_at, [&](const TodoTask& task, const std::string& now) {
    return advance_to_next_stage(db, task, now);
  });
}

Result<TodoTask> move_task_stage(sqlite::Connection& db, std::string_view id, std::string_view stage_id,
                                 const std::optional<std::string>& expected_updated_at) {
  return run_stage_command(db, id, expected_updated_at, [&](const TodoTask& task, const std::string& now) {
    return move_to_stage(db, task, stage_id, now);
  });
}

std::optional<WorkflowTaskState> workflow_state_for_status_change(
    const std::optional<WorkflowTaskState>& state, TodoStatus old_status, TodoStatus new_status,
    const std::optional<std::string>& completed_at) {
  if (!state) return std::nullopt;
  if (old_status == new_status) return state;
  WorkflowTaskState next;
  next.history = state->history;
  std::optional<std::string> left_completed;
  if (old_status == TodoStatus::completed) left_completed = completed_at;
  push_history(next.history, WorkflowHistoryEntry{state->stage_id, state->started_at, left_completed});
  next.stage_id = std::string(default_stage_of(new_status));
  next.started_at = state->started_at;
  return next;
}

Status store_synced_workflow_state(sqlite::Connection& db, const SyncTaskRow& received,
                                   const std::optional<TodoTask>& local) {
  std::optional<WorkflowTaskState> state;
  if (received.workflow) {
    LARKWELL_TRY_STATUS(validate_workflow_task_state(*received.workflow, received.status));
    state = received.workflow;
  } else {
    if (!local) return {};
    state = workflow_state_for_status_change(local->workflow, local->status, received.status,
                                             local->completed_at);
    if (!state) return {};
  }
  LARKWELL_TRY(WorkflowDefinition definition, read_workflow_definition(db));
  if (!check_stage_ids_in_definition(*state, definition.stages).ok())
    return fail("同步任务使用了尚未同步的业务阶段，请先同步状态设置");
  return write_workflow_column(db, received.id, *state);
}

}  // namespace larkwell
