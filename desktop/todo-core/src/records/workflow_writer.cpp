#include "records/workflow_writer.h"

#include "records/workflow_stage_args.h"

namespace larkwell {

void write_workflow_history_entry(json::Writer& out, const WorkflowHistoryEntry& entry) {
  out.begin_object();
  out.key("stageId").value(entry.stage_id);
  out.key("startedAt").value(entry.started_at);
  out.key("completedAt").value(entry.completed_at);
  out.end_object();
}

namespace {

json::SortedValue history_entry_value(const WorkflowHistoryEntry& entry) {
  json::SortedValue value = json::SortedValue::object();
  value["stageId"] = entry.stage_id;
  value["startedAt"] = json::text_or_null(entry.started_at);
  value["completedAt"] = json::text_or_null(entry.completed_at);
  return value;
}

}  // namespace

void write_workflow_stage(json::Writer& out, const WorkflowStage& stage) {
  out.begin_object();
  out.key("id").value(stage.id);
  out.key("name").value(stage.name);
  if (stage.icon) out.key("icon").value(json::enum_text(*stage.icon, workflow_stage_icon_texts));
  if (stage.hidden) out.key("hidden").value(true);
  out.end_object();
}

json::SortedValue workflow_stage_value(const WorkflowStage& stage) {
  json::SortedValue value = json::SortedValue::object();
  value["id"] = stage.id;
  value["name"] = stage.name;
  if (stage.icon) value["icon"] = json::enum_text(*stage.icon, workflow_stage_icon_texts);
  if (stage.hidden) value["hidden"] = true;
  return value;
}

void write_workflow_definition(json::Writer& out, const WorkflowDefinition& definition) {
  out.begin_object();
  out.key("revision").value(definition.revision);
  out.key("stages").begin_array();
  for (const WorkflowStage& stage : definition.stages) write_workflow_stage(out, stage);
  out.end_array();
  out.end_object();
}

std::string workflow_definition_text(const WorkflowDefinition& definition) {
  json::Writer out;
  write_workflow_definition(out, definition);
  return out.take();
}

json::SortedValue workflow_definition_value(const WorkflowDefinition& definition) {
  json::SortedValue value = json::SortedValue::object();
  value["revision"] = definition.revision;
  json::SortedValue stages = json::SortedValue::array();
  for (const WorkflowStage& stage : definition.stages) stages.push_back(workflow_stage_value(stage));
  value["stages"] = std::move(stages);
  return value;
}

void write_workflow_task_state(json::Writer& out, const WorkflowTaskState& state) {
  out.begin_object();
  out.key("stageId").value(state.stage_id);
  out.key("startedAt").value(state.started_at);
  out.key("history").begin_array();
  for (const WorkflowHistoryEntry& entry : state.history) write_workflow_history_entry(out, entry);
  out.end_array();
  out.end_object();
}

json::SortedValue workflow_task_state_value(const WorkflowTaskState& state) {
  json::SortedValue value = json::SortedValue::object();
  value["stageId"] = state.stage_id;
  value["startedAt"] = json::text_or_null(state.started_at);
  json::SortedValue history = json::SortedValue::array();
  for (const WorkflowHistoryEntry& entry : state.history) history.push_back(history_entry_value(entry));
  value["history"] = std::move(history);
  return value;
}

}  // namespace larkwell
