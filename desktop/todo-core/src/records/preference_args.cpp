#include "records/preference_args.h"

namespace larkwell {
namespace {

using json::Value;

const json::Member<SelectionActionItem> action_item_arg_members[] = {
    {"id", json::required,
     [](const Value& v, SelectionActionItem& i) { return json::assign(read_selection_action(v), i.id); }},
    {"visible", json::required,
     [](const Value& v, SelectionActionItem& i) { return json::read_into(v, i.visible); }},
};
const json::RecordShape<SelectionActionItem> action_item_arg_shape{
    "SelectionActionItem", json::UnknownMembers::refuse, action_item_arg_members};

const json::Member<SelectionCapturePreferences> capture_members[] = {
    {"enabled", json::may_be_left_off,
     [](const Value& v, SelectionCapturePreferences& p) { return json::read_into(v, p.enabled); }},
    {"excludedApps", json::may_be_left_off,
     [](const Value& v, SelectionCapturePreferences& p) { return json::read_into(v, p.excluded_apps); }},
    {"actions", json::may_be_left_off,
     [](const Value& v, SelectionCapturePreferences& p) {
       return json::assign(json::read_sequence(v, read_selection_action_item), p.actions);
     }},
};
const json::RecordShape<SelectionCapturePreferences> capture_shape{
    "SelectionCapturePreferences", json::UnknownMembers::refuse, capture_members};

const json::Member<SmartArrangePreferences> smart_members[] = {
    {"enabled", json::required,
     [](const Value& v, SmartArrangePreferences& p) { return json::read_into(v, p.enabled); }},
    {"source", json::required,
     [](const Value& v, SmartArrangePreferences& p) {
       return json::assign(json::read_enum(v, smart_arrange_source_texts), p.source);
     }},
};
const json::RecordShape<SmartArrangePreferences> smart_shape{"SmartArrangePreferences",
                                                             json::UnknownMembers::refuse, smart_members};

}  // namespace

Result<SelectionAction> read_selection_action(const Value& value) {
  return json::read_enum(value, selection_action_texts);
}

Result<SelectionActionItem> read_selection_action_item(const Value& value) {
  return json::read_record(value, action_item_arg_shape);
}

Result<SelectionCapturePreferences> read_selection_capture_preferences(const Value& value) {
  return json::read_record(value, capture_shape);
}

Result<SmartArrangePreferences> read_smart_arrange_preferences(const Value& value) {
  return json::read_record(value, smart_shape);
}

}  // namespace larkwell
