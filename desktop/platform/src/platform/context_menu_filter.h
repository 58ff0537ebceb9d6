#pragma once
// The web engine's own context menu, cut down to the editing commands: in an editable place undo,
// redo, cut, copy, paste, paste-and-match-style, select-all and the spelling entries; elsewhere
// only copy, and only over a selection. Separators are kept only between groups.

#include <cstddef>
#include <string>
#include <vector>

namespace larkwell::platform {

enum class MenuItemKind { command, check_box, radio, separator, submenu };

struct MenuItem {
  std::string name;  // "undo", "copy", "spellCheck", ...; empty for the engine's other items
  MenuItemKind kind = MenuItemKind::command;
  std::vector<MenuItem> children;  // a submenu's entries
  void* handle = nullptr;          // the engine's own item, carried through the filter
};

// Filters `items` in place; the number of items left.
std::size_t filter_menu_items(std::vector<MenuItem>& items, bool editable, bool has_selection);

}  // namespace larkwell::platform
