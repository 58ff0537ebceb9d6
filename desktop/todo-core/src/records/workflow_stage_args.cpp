#include "records/workflow_stage_args.h"

namespace larkwell {
namespace {

using json::Value;

template <json::EnumPayload payload>
Status read_icon(const Value& v, WorkflowStage& s) {
  return json::assign(
      json::read_optional(
          v, [](const Value& icon) { return json::read_enum(icon, workflow_stage_icon_texts, payload); }),
      s.icon);
}

template <json::EnumPayload payload>
const json::Member<WorkflowStage> stage_arg_members[] = {
    {"id", json::required, [](const Value& v, WorkflowStage& s) { return json::read_into(v, s.id); }},
    {"name", json::required, [](const Value& v, WorkflowStage& s) { return json::read_into(v, s.name); }},
    {"icon", json::may_be_left_off, read_icon<payload>},
    {"hidden", json::may_be_left_off,
     [](const Value& v, WorkflowStage& s) { return json::read_into(v, s.hidden); }},
};

const json::RecordShape<WorkflowStage> argument_stage_shape{"WorkflowStage", json::UnknownMembers::refuse,
                                                            stage_arg_members<json::EnumPayload::null_only>};
const json::RecordShape<WorkflowStage> content_stage_shape{
    "WorkflowStage", json::UnknownMembers::refuse,
    stage_arg_members<json::EnumPayload::null_or_empty_object>};

const json::Member<WorkflowDefinition> definition_arg_members[] = {
    {"revision", json::required,
     [](const Value& v, WorkflowDefinition& d) { return json::read_into(v, d.revision); }},
    {"stages", json::required,
     [](const Value& v, WorkflowDefinition& d) {
       return json::assign(deserialize_workflow_stage_list_content(v), d.stages);
     }},
};
const json::RecordShape<WorkflowDefinition> definition_arg_shape{
    "WorkflowDefinition", json::UnknownMembers::refuse, definition_arg_members};

const json::Member<QuickDueSetting> quick_due_arg_members[] = {
    {"label", json::required, [](const Value& v, QuickDueSetting& q) { return json::read_into(v, q.label); }},
    {"days", json::required, [](const Value& v, QuickDueSetting& q) { return json::read_into(v, q.days); }},
};
const json::RecordShape<QuickDueSetting> quick_due_arg_shape{"QuickDueSetting", json::UnknownMembers::refuse,
                                                             quick_due_arg_members};

}  // namespace

Result<WorkflowStage> read_workflow_stage(const Value& value) {
  return json::read_record(value, argument_stage_shape);
}

Result<std::vector<WorkflowStage>> read_workflow_stages(const Value& value) {
  return json::read_sequence(value, read_workflow_stage);
}

Result<WorkflowStageIcon> workflow_stage_icon_from_content(const Value& value) {
  return json::read_enum(value, workflow_stage_icon_texts, json::EnumPayload::null_or_empty_object);
}

Result<std::optional<WorkflowStageIcon>> optional_workflow_stage_icon_from_content(const Value& value) {
  return json::read_optional(value, workflow_stage_icon_from_content);
}

Result<WorkflowStage> deserialize_workflow_stage_content(const Value& value) {
  return json::read_record(value, content_stage_shape);
}

Result<std::vector<WorkflowStage>> deserialize_workflow_stage_list_content(const Value& value) {
  return json::read_sequence(value, deserialize_workflow_stage_content);
}

Result<WorkflowDefinition> deserialize_workflow_definition_content(const Value& value) {
  return json::read_record(value, definition_arg_shape);
}

Result<QuickDueSetting> deserialize_quick_due_setting_content(const Value& value) {
  return json::read_record(value, quick_due_arg_shape);
}

Result<std::vector<QuickDueSetting>> deserialize_quick_due_setting_list_content(const Value& value) {
  return json::read_sequence(value, deserialize_quick_due_setting_content);
}

}  // namespace larkwell
