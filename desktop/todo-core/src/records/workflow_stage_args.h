#pragma once
// Reading workflow stages: strictly (a member of any other name refused), JSON kinds only. From
// the `stages` argument of the workflow editor, and from the workflow definition and quick due
// options inside the navigation snapshot, which are read from an already parsed tree.

#include <vector>

#include "base/result.h"
#include "json/read.h"
#include "records/app_settings.h"
#include "records/workflow.h"

namespace larkwell {

inline constexpr json::EnumText<WorkflowStageIcon> workflow_stage_icon_texts[] = {
    {"circle", WorkflowStageIcon::circle},
    {"dots", WorkflowStageIcon::dots},
    {"clock", WorkflowStageIcon::clock},
    {"flag", WorkflowStageIcon::flag},
    {"star", WorkflowStageIcon::star},
    {"checklist", WorkflowStageIcon::checklist},
    {"circle-alert", WorkflowStageIcon::circle_alert},
    {"circle-plus", WorkflowStageIcon::circle_plus},
    {"circle-question", WorkflowStageIcon::circle_question},
    {"circle-star", WorkflowStageIcon::circle_star},
    {"hourglass", WorkflowStageIcon::hourglass},
};

// Command argument forms: an icon is "flag" or {"flag": null}.
Result<WorkflowStage> read_workflow_stage(const json::Value& value);
// The `stages` argument: an array (null refused), each element a stage.
Result<std::vector<WorkflowStage>> read_workflow_stages(const json::Value& value);

// Parsed-tree forms, as stored and exchanged with the official service: an icon may also be
// {"flag": {}}; the definition's members are `revision` and `stages`, both required.
Result<WorkflowStageIcon> workflow_stage_icon_from_content(const json::Value& value);
Result<std::optional<WorkflowStageIcon>> optional_workflow_stage_icon_from_content(const json::Value& value);
Result<WorkflowStage> deserialize_workflow_stage_content(const json::Value& value);
Result<std::vector<WorkflowStage>> deserialize_workflow_stage_list_content(const json::Value& value);
Result<WorkflowDefinition> deserialize_workflow_definition_content(const json::Value& value);
// {`label`: text, `days`: signed 32-bit integer}, both required, other members refused.
Result<QuickDueSetting> deserialize_quick_due_setting_content(const json::Value& value);
Result<std::vector<QuickDueSetting>> deserialize_quick_due_setting_list_content(const json::Value& value);

}  // namespace larkwell
