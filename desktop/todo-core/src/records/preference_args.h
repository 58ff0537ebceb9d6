#pragma once
// Reading the preference arguments of the selection and smart-arrange commands: strictly (a member
// of any other name refused), JSON kinds only. Values are checked when the records are saved.

#include "base/result.h"
#include "json/read.h"
#include "records/selection_capture.h"
#include "records/smart_arrange.h"

namespace larkwell {

inline constexpr json::EnumText<SelectionAction> selection_action_texts[] = {
    {"generate", SelectionAction::generate},    {"copy", SelectionAction::copy},
    {"readAloud", SelectionAction::read_aloud}, {"translate", SelectionAction::translate},
    {"append", SelectionAction::append},
};
inline constexpr json::EnumText<SmartArrangeSource> smart_arrange_source_texts[] = {
    {"official", SmartArrangeSource::official},
    {"byok", SmartArrangeSource::byok},
};

// "copy" or {"copy": null}; also the `action` argument of the selection card.
Result<SelectionAction> read_selection_action(const json::Value& value);
Result<SelectionActionItem> read_selection_action_item(const json::Value& value);
// Every member may be left out: `enabled` false, no excluded programs, the five default actions.
// Lists are kept exactly as sent.
Result<SelectionCapturePreferences> read_selection_capture_preferences(const json::Value& value);
// Both members required.
Result<SmartArrangePreferences> read_smart_arrange_preferences(const json::Value& value);

}  // namespace larkwell
