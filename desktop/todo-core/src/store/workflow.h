#pragma once
// Keeping a task's workflow stage and its status in step: moves to a named or the next stage,
// status changes turned into stage moves, undo of the last move from the task's history, the first
// stage of a new task and stage states received by sync. A move that crosses a status boundary runs
// the full status change, and every move raises the task's version by exactly one.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/task.h"
#include "records/todo_status.h"
#include "records/workflow.h"
#include "sqlite/connection.h"
#include "store/sync_task_row.h"

namespace larkwell {

// Whether `todo_tasks` has the column `workflow` (schema version 14).
Result<bool> workflow_column_present(sqlite::Connection& db);

// The stored state, or the stage the status stands for with no start time and no history.
WorkflowTaskState current_workflow_state(const TodoTask& task);

// The stamp of a move: never earlier than the task's last write, so history stays in order even
// when the clock went back.
std::string next_change_time(std::string_view updated_at, std::string_view now);

// Gives a new task the stage `pending`, when the column exists; no other column changes.
Status init_task_workflow(sqlite::Connection& db, std::string_view id);

// The column's text for a new task: the stage `pending`, no start time and no history.
std::string initial_workflow_column_text();

// The live task, when stage commands may change it.
Result<TodoTask> check_task_progress_editable(sqlite::Connection& db, std::string_view id,
                                              const std::optional<std::string>& expected_updated_at);

// Inside the caller's transaction; each returns the task as stored afterwards.
Result<TodoTask> move_to_stage(sqlite::Connection& db, const TodoTask& task, std::string_view target,
                               std::string_view now);
Result<TodoTask> set_task_stage_state(sqlite::Connection& db, const TodoTask& task,
                                      const WorkflowTaskState& state, std::string_view changed_at,
                                      const std::optional<std::string>& completed_at);
Result<TodoTask> advance_to_next_stage(sqlite::Connection& db, const TodoTask& task, std::string_view now);
Result<TodoTask> change_status_through_workflow(sqlite::Connection& db, std::string_view id,
                                                TodoStatus target, std::string_view now);
Result<TodoTask> undo_stage_move(sqlite::Connection& db, const TodoTask& task, std::string_view now);

// The stage commands, each in its own transaction.
Result<TodoTask> advance_task(sqlite::Connection& db, std::string_view id,
                              const std::optional<std::string>& expected_updated_at);
Result<TodoTask> move_task_stage(sqlite::Connection& db, std::string_view id, std::string_view stage_id,
                                 const std::optional<std::string>& expected_updated_at);

// The stage state of a task whose status sync changed without sending a state.
std::optional<WorkflowTaskState> workflow_state_for_status_change(
    const std::optional<WorkflowTaskState>& state, TodoStatus old_status, TodoStatus new_status,
    const std::optional<std::string>& completed_at);

// Writes the stage state of a received task (`local`: the task as it was before the merge) into
// its row; version and updated_at are the caller's.
Status store_synced_workflow_state(sqlite::Connection& db, const SyncTaskRow& received,
                                   const std::optional<TodoTask>& local);

}  // namespace larkwell
