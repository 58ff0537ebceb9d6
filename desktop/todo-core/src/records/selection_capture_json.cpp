#include "records/selection_capture_json.h"

#include "json/writer.h"
#include "records/string_list_json.h"

namespace larkwell {

std::string_view selection_action_name(SelectionAction action) {
  switch (action) {
    case SelectionAction::generate:
      return "generate";
    case SelectionAction::copy:
      return "copy";
    case SelectionAction::read_aloud:
      return "readAloud";
    case SelectionAction::translate:
      return "translate";
    case SelectionAction::append:
      return "append";
  }
  return "generate";
}

std::optional<SelectionAction> parse_selection_action(std::string_view name) {
  for (SelectionAction action :
       {SelectionAction::generate, SelectionAction::copy, SelectionAction::read_aloud,
        SelectionAction::translate, SelectionAction::append}) {
    if (selection_action_name(action) == name) return action;
  }
  return std::nullopt;
}

void serialize_selection_action_item(const SelectionActionItem& item, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("id").value(selection_action_name(item.id));
  w.key("visible").value(item.visible);
  w.end_object();
}

void serialize_selection_capture_preferences(const SelectionCapturePreferences& preferences,
                                             std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("enabled").value(preferences.enabled);
  w.key("excludedApps").value_by(serialize_string_list, preferences.excluded_apps);
  w.key("actions").begin_array();
  for (const SelectionActionItem& item : preferences.actions)
    w.value_by(serialize_selection_action_item, item);
  w.end_array();
  w.end_object();
}

}  // namespace larkwell

namespace larkwell {

namespace {
constexpr std::string_view action_names[] = {"generate", "copy", "readAloud", "translate", "append"};
constexpr std::string_view action_item_members[] = {"id", "visible"};
constexpr std::string_view preference_members[] = {"enabled", "excludedApps", "actions"};
const json_in::RecordShape action_item_shape{"SelectionActionItem", action_item_members, false};
const json_in::RecordShape preference_shape{"SelectionCapturePreferences", preference_members, false};
}  // namespace

Result<SelectionAction> deserialize_selection_action(json_in::Reader& reader) {
  LARKWELL_TRY(std::size_t index, json_in::read_variant(reader, action_names, "SelectionAction"));
  return static_cast<SelectionAction>(index);
}

Result<SelectionActionItem> deserialize_selection_action_item(json_in::Reader& reader) {
  SelectionActionItem item;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, action_item_shape, [&](std::size_t i) -> Status {
                 if (i == 0) {
                   LARKWELL_TRY(item.id, deserialize_selection_action(reader));
                 } else {
                   LARKWELL_TRY(item.visible, reader.read_bool());
                 }
                 return {};
               }));
  for (std::size_t i : {0u, 1u}) {
    if (!form.has(i)) return json_in::missing_member(reader, action_item_shape, form, i);
  }
  return item;
}

Result<SelectionCapturePreferences> deserialize_selection_capture_preferences(json_in::Reader& reader) {
  SelectionCapturePreferences preferences;  // starts with every default
  LARKWELL_TRY(
      json_in::RecordForm form, json_in::read_record(reader, preference_shape, [&](std::size_t i) -> Status {
        switch (i) {
          case 0: {
            LARKWELL_TRY(preferences.enabled, reader.read_bool());
            return {};
          }
          case 1: {
            LARKWELL_TRY(preferences.excluded_apps, deserialize_string_list(reader));
            return {};
          }
          default: {
            LARKWELL_TRY(preferences.actions,
                         json_in::read_list<SelectionActionItem>(reader, deserialize_selection_action_item));
            return {};
          }
        }
      }));
  (void)form;
  return preferences;
}

Result<SelectionCapturePreferences> parse_selection_capture_preferences_json(std::string_view text) {
  return json_in::read_whole<SelectionCapturePreferences>(text, deserialize_selection_capture_preferences);
}

}  // namespace larkwell
