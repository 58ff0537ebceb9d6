#pragma once
// The one list of workflow stages of the database: always `pending` first and `done` last, with the
// built-in middle stage `progress` and up to seventeen stages of the user's own. Stored changes
// raise its revision by one and are checked against the revision the editor started from; a stage
// that a task stands in, or that a task's undo history names, cannot be removed.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/todo_status.h"
#include "records/workflow.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::string_view kWorkflowDefinitionKey = "task_workflow_definition";
// The largest revision a definition may carry, the largest integer JSON peers keep exactly.
inline constexpr std::int64_t kMaxWorkflowRevision = (std::int64_t{1} << 53) - 1;
inline constexpr std::size_t kMaxWorkflowHistory = 100;

WorkflowDefinition default_workflow_definition();
Status validate_workflow_definition(const WorkflowDefinition& definition);

// The stored definition, or the built-in one when none is stored.
Result<WorkflowDefinition> read_workflow_definition(sqlite::Connection& db);
inline Result<WorkflowDefinition> get_workflow_definition(sqlite::Connection& db) {
  return read_workflow_definition(db);
}

// Replaces the stages in its own transaction when `expected_revision` is the stored one; the same
// stages again write nothing.
Result<WorkflowDefinition> set_workflow_definition(sqlite::Connection& db,
                                                   const std::vector<WorkflowStage>& stages,
                                                   std::int64_t expected_revision);

// Checks and stores a complete definition without a revision check, inside the caller's
// transaction.
Status save_workflow_definition_row(sqlite::Connection& db, const WorkflowDefinition& definition);

// Takes over the stages of a definition from elsewhere (a restored backup, navigation sync) as the
// next local revision, inside the caller's transaction; the incoming revision is not used.
Status adopt_workflow_definition(sqlite::Connection& db, const WorkflowDefinition& incoming);

// A task's stage state against the task's status; the stage ids need not be defined.
Status validate_workflow_task_state(const WorkflowTaskState& state, TodoStatus status);
// Every stage id of the state and its history must be among `stages`.
Status check_stage_ids_in_definition(const WorkflowTaskState& state,
                                     const std::vector<WorkflowStage>& stages);

// The status a stage stands for: `pending`, `done` completed, any other in progress.
TodoStatus status_of_stage(std::string_view stage_id);
bool is_valid_stage_id(std::string_view id);

}  // namespace larkwell
