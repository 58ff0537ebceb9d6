#pragma once
// The JSON forms of the workflow records, as text in member order and as a sorted value (see
// records/repeat_writer.h). A stage leaves out a missing icon and a false `hidden`; every other
// absent text is written as null.

#include "json/value.h"
#include "json/writer.h"
#include "records/workflow.h"

namespace larkwell {

// {"id","name"[,"icon"][,"hidden":true]}
void write_workflow_stage(json::Writer& out, const WorkflowStage& stage);
json::SortedValue workflow_stage_value(const WorkflowStage& stage);

// {"revision","stages"}
void write_workflow_definition(json::Writer& out, const WorkflowDefinition& definition);
std::string workflow_definition_text(const WorkflowDefinition& definition);
json::SortedValue workflow_definition_value(const WorkflowDefinition& definition);

// {"stageId","startedAt","completedAt"}
void write_workflow_history_entry(json::Writer& out, const WorkflowHistoryEntry& entry);
// {"stageId","startedAt","history"} with entries as above
void write_workflow_task_state(json::Writer& out, const WorkflowTaskState& state);
json::SortedValue workflow_task_state_value(const WorkflowTaskState& state);

}  // namespace larkwell
