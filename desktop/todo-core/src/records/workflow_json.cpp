#include "records/workflow_json.h"

#include "records/workflow_writer.h"

namespace larkwell {

namespace {
constexpr std::string_view icon_names[] = {
    "circle",       "dots",        "clock",           "flag",        "star",      "checklist",
    "circle-alert", "circle-plus", "circle-question", "circle-star", "hourglass",
};
}  // namespace

std::string_view workflow_stage_icon_text(WorkflowStageIcon icon) {
  return icon_names[static_cast<std::size_t>(icon)];
}

void workflow_stage_icon_name(WorkflowStageIcon icon, std::string& out) {
  json::append_string(out, workflow_stage_icon_text(icon));
}

void serialize_workflow_stage(const WorkflowStage& stage, std::string& out) {
  json::Writer w(out);
  write_workflow_stage(w, stage);
}

void serialize_workflow_definition(const WorkflowDefinition& definition, std::string& out) {
  json::Writer w(out);
  write_workflow_definition(w, definition);
}

void serialize_workflow_history_entry(const WorkflowHistoryEntry& entry, std::string& out) {
  json::Writer w(out);
  write_workflow_history_entry(w, entry);
}

void serialize_workflow_task_state(const WorkflowTaskState& state, std::string& out) {
  json::Writer w(out);
  write_workflow_task_state(w, state);
}

}  // namespace larkwell

namespace larkwell {

namespace {
constexpr std::string_view workflow_definition_members[] = {"revision", "stages"};
constexpr std::string_view workflow_stage_members[] = {"id", "name", "icon", "hidden"};
constexpr std::string_view state_members[] = {"stageId", "startedAt", "history"};
constexpr std::string_view entry_members[] = {"stageId", "startedAt", "completedAt"};
const json_in::RecordShape workflow_definition_shape{"WorkflowDefinition", workflow_definition_members,
                                                     false};
const json_in::RecordShape workflow_stage_shape{"WorkflowStage", workflow_stage_members, false};
const json_in::RecordShape state_shape{"WorkflowTaskState", state_members, false};
const json_in::RecordShape entry_shape{"WorkflowHistoryEntry", entry_members, false};
}  // namespace

Result<WorkflowStageIcon> deserialize_workflow_stage_icon(json_in::Reader& reader) {
  LARKWELL_TRY(std::size_t index, json_in::read_variant(reader, icon_names, "WorkflowStageIcon"));
  return static_cast<WorkflowStageIcon>(index);
}

Result<WorkflowStage> deserialize_workflow_stage(json_in::Reader& reader) {
  WorkflowStage stage;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, workflow_stage_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0: {
                     LARKWELL_TRY(stage.id, reader.read_string());
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(stage.name, reader.read_string());
                     return {};
                   }
                   case 2: {
                     LARKWELL_TRY(bool is_null, reader.read_null_if_present());
                     if (is_null) return {};
                     LARKWELL_TRY(stage.icon, deserialize_workflow_stage_icon(reader));
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(stage.hidden, reader.read_bool());
                     return {};
                   }
                 }
               }));
  for (std::size_t i : {0u, 1u}) {
    if (!form.has(i)) return json_in::missing_member(reader, workflow_stage_shape, form, i);
  }
  return stage;
}

Result<WorkflowDefinition> deserialize_workflow_definition(json_in::Reader& reader) {
  WorkflowDefinition definition;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, workflow_definition_shape, [&](std::size_t i) -> Status {
                 if (i == 0) {
                   LARKWELL_TRY(definition.revision, reader.read_integer(INT64_MIN, INT64_MAX, "i64"));
                 } else {
                   LARKWELL_TRY(definition.stages,
                                json_in::read_list<WorkflowStage>(reader, deserialize_workflow_stage));
                 }
                 return {};
               }));
  for (std::size_t i : {0u, 1u}) {
    if (!form.has(i)) return json_in::missing_member(reader, workflow_definition_shape, form, i);
  }
  return definition;
}

Result<WorkflowHistoryEntry> deserialize_workflow_history_entry(json_in::Reader& reader) {
  WorkflowHistoryEntry entry;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, entry_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0: {
                     LARKWELL_TRY(entry.stage_id, reader.read_string());
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(entry.started_at, reader.read_optional_string());
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(entry.completed_at, reader.read_optional_string());
                     return {};
                   }
                 }
               }));
  // The object form needs only `stageId`; the array form all three.
  for (std::size_t i = 0; i < 3; ++i) {
    if (!form.has(i) && (form.array || i == 0)) return json_in::missing_member(reader, entry_shape, form, i);
  }
  return entry;
}

Result<WorkflowTaskState> deserialize_workflow_task_state(json_in::Reader& reader) {
  WorkflowTaskState state;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, state_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0: {
                     LARKWELL_TRY(state.stage_id, reader.read_string());
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(state.started_at, reader.read_optional_string());
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(state.history, json_in::read_list<WorkflowHistoryEntry>(
                                                     reader, deserialize_workflow_history_entry));
                     return {};
                   }
                 }
               }));
  // The object form needs only `stageId`; the array form `stageId` and `startedAt`.
  for (std::size_t i = 0; i < 2; ++i) {
    if (!form.has(i) && (form.array || i == 0)) return json_in::missing_member(reader, state_shape, form, i);
  }
  return state;
}

Result<std::optional<WorkflowTaskState>> deserialize_optional_workflow_task_state(json_in::Reader& reader) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return std::optional<WorkflowTaskState>();
  LARKWELL_TRY(WorkflowTaskState state, deserialize_workflow_task_state(reader));
  return std::optional<WorkflowTaskState>(std::move(state));
}

Result<std::optional<WorkflowDefinition>> deserialize_optional_workflow_definition(json_in::Reader& reader) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return std::optional<WorkflowDefinition>();
  LARKWELL_TRY(WorkflowDefinition definition, deserialize_workflow_definition(reader));
  return std::optional<WorkflowDefinition>(std::move(definition));
}

Result<WorkflowDefinition> parse_workflow_definition_json(std::string_view text) {
  return json_in::read_whole<WorkflowDefinition>(text, deserialize_workflow_definition);
}

Result<std::optional<WorkflowTaskState>> parse_workflow_state_json(std::string_view text) {
  return json_in::read_whole<std::optional<WorkflowTaskState>>(text,
                                                               deserialize_optional_workflow_task_state);
}

Result<WorkflowTaskState> parse_workflow_task_state_json(std::string_view text) {
  return json_in::read_whole<WorkflowTaskState>(text, deserialize_workflow_task_state);
}

}  // namespace larkwell
