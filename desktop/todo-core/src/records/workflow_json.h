#pragma once
// JSON forms of the workflow records: the `task_workflow_definition` preference, the `workflow`
// column and task member, and the backup manifest's `workflow`. All four records refuse members
// they do not have.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "records/workflow.h"

namespace larkwell {

// "circle", ..., "circle-alert", ...
std::string_view workflow_stage_icon_text(WorkflowStageIcon icon);

// Writers append compact JSON and cannot fail. A stage leaves `icon` out when it has none and
// `hidden` out when it is not hidden.
void workflow_stage_icon_name(WorkflowStageIcon icon, std::string& out);
void serialize_workflow_stage(const WorkflowStage& stage, std::string& out);
void serialize_workflow_definition(const WorkflowDefinition& definition, std::string& out);
void serialize_workflow_history_entry(const WorkflowHistoryEntry& entry, std::string& out);
void serialize_workflow_task_state(const WorkflowTaskState& state, std::string& out);

// Readers stand before a value and leave the reader behind it.
Result<WorkflowStageIcon> deserialize_workflow_stage_icon(json_in::Reader& reader);
Result<WorkflowStage> deserialize_workflow_stage(json_in::Reader& reader);
Result<WorkflowDefinition> deserialize_workflow_definition(json_in::Reader& reader);
Result<WorkflowHistoryEntry> deserialize_workflow_history_entry(json_in::Reader& reader);
Result<WorkflowTaskState> deserialize_workflow_task_state(json_in::Reader& reader);
Result<std::optional<WorkflowTaskState>> deserialize_optional_workflow_task_state(json_in::Reader& reader);
Result<std::optional<WorkflowDefinition>> deserialize_optional_workflow_definition(json_in::Reader& reader);

// Whole texts: one value, then only white space.
// The preference text.
Result<WorkflowDefinition> parse_workflow_definition_json(std::string_view text);
// A `workflow` column text when a task is built from its row: "null" is no state.
Result<std::optional<WorkflowTaskState>> parse_workflow_state_json(std::string_view text);
// A `workflow` column text that must hold a state ("null" is refused).
Result<WorkflowTaskState> parse_workflow_task_state_json(std::string_view text);

}  // namespace larkwell
