#pragma once
// JSON form of the `selection_capture` preference; members the records do not have are refused.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "records/selection_capture.h"

namespace larkwell {

// "generate", "copy", "readAloud", "translate", "append".
std::string_view selection_action_name(SelectionAction action);
// Exact, case-sensitive match of the five names.
std::optional<SelectionAction> parse_selection_action(std::string_view name);

void serialize_selection_action_item(const SelectionActionItem& item, std::string& out);
void serialize_selection_capture_preferences(const SelectionCapturePreferences& preferences,
                                             std::string& out);

Result<SelectionAction> deserialize_selection_action(json_in::Reader& reader);
Result<SelectionActionItem> deserialize_selection_action_item(json_in::Reader& reader);
// Every member is optional: `enabled` false, no excluded programs, the five default actions.
Result<SelectionCapturePreferences> deserialize_selection_capture_preferences(json_in::Reader& reader);
// The stored text: one value, then only white space.
Result<SelectionCapturePreferences> parse_selection_capture_preferences_json(std::string_view text);

}  // namespace larkwell
