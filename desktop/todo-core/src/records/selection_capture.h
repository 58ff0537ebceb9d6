#pragma once
// The selection toolbar's preferences (preference `selection_capture`).

#include <string>
#include <vector>

namespace larkwell {

// Declared in display order; the wire names are "generate", "copy", "readAloud", "translate",
// "append".
enum class SelectionAction { generate, copy, read_aloud, translate, append };

struct SelectionActionItem {
  SelectionAction id = SelectionAction::generate;
  bool visible = true;

  bool operator==(const SelectionActionItem&) const = default;
};

// The five actions in display order, all visible.
inline std::vector<SelectionActionItem> default_selection_actions() {
  return {{SelectionAction::generate, true},
          {SelectionAction::copy, true},
          {SelectionAction::read_aloud, true},
          {SelectionAction::translate, true},
          {SelectionAction::append, true}};
}

// Lists are kept exactly as read (order, repeats, count); the store checks them when saving.
struct SelectionCapturePreferences {
  bool enabled = false;
  std::vector<std::string> excluded_apps;  // program identifiers
  std::vector<SelectionActionItem> actions = default_selection_actions();

  bool operator==(const SelectionCapturePreferences&) const = default;
};

}  // namespace larkwell
