#include "platform/context_menu_filter.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace larkwell::platform {

namespace {

constexpr std::array<std::string_view, 8> kEditingNames = {
    "undo", "redo", "cut", "copy", "paste", "pasteAndMatchStyle", "selectAll", "spellCheck"};

bool is_editing_name(const std::string& name) {
  return std::find(kEditingNames.begin(), kEditingNames.end(), name) != kEditingNames.end();
}

// Leading separators, a separator right after another, and a trailing one go.
void tidy_separators(std::vector<MenuItem>& items) {
  std::vector<MenuItem> kept;
  for (MenuItem& item : items) {
    const bool separator = item.kind == MenuItemKind::separator;
    if (separator && (kept.empty() || kept.back().kind == MenuItemKind::separator)) continue;
    kept.push_back(std::move(item));
  }
  if (!kept.empty() && kept.back().kind == MenuItemKind::separator) kept.pop_back();
  items = std::move(kept);
}

}  // namespace

std::size_t filter_menu_items(std::vector<MenuItem>& items, bool editable, bool has_selection) {
  std::vector<MenuItem> kept;
  for (MenuItem& item : items) {
    // The spell-check menu of an editable field is kept whole, with all its entries.
    const bool spell_check = editable && item.name == "spellCheck";
    if (item.kind == MenuItemKind::submenu && !spell_check) {
      if (filter_menu_items(item.children, editable, has_selection) > 0) kept.push_back(std::move(item));
    } else if (item.kind == MenuItemKind::separator || spell_check ||
               (editable ? is_editing_name(item.name) : (item.name == "copy" && has_selection))) {
      kept.push_back(std::move(item));
    }
  }
  tidy_separators(kept);
  items = std::move(kept);
  return items.size();
}

}  // namespace larkwell::platform
