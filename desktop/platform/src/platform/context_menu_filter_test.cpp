#include "platform/context_menu_filter.h"

#include <gtest/gtest.h>

namespace larkwell::platform {
namespace {

MenuItem command(std::string name) { return {std::move(name), MenuItemKind::command, {}, nullptr}; }
MenuItem separator() { return {"", MenuItemKind::separator, {}, nullptr}; }
MenuItem submenu(std::string name, std::vector<MenuItem> children) {
  return {std::move(name), MenuItemKind::submenu, std::move(children), nullptr};
}

// The names left, with "-" for a separator and "name[...]" for a submenu.
std::string shape(const std::vector<MenuItem>& items) {
  std::string out;
  for (const MenuItem& item : items) {
    if (!out.empty()) out += " ";
    if (item.kind == MenuItemKind::separator)
      out += "-";
    else
      out += item.name;
    if (item.kind == MenuItemKind::submenu) out += "[" + shape(item.children) + "]";
  }
  return out;
}

// What the engine offers in a text field and over page text.
std::vector<MenuItem> field_menu() {
  return {command("back"),
          separator(),
          command("spellCheck"),
          separator(),
          separator(),
          command("undo"),
          command("redo"),
          separator(),
          command("cut"),
          command("copy"),
          command("paste"),
          command("pasteAndMatchStyle"),
          command("selectAll"),
          separator(),
          submenu("inputMethods", {command("simple"), command("x-compose")}),
          separator(),
          command("inspect"),
          separator()};
}

TEST(ContextMenuFilterTest, KeepsWhatTheUserExpectsWhere) {
  struct Case {
    const char* what;
    std::vector<MenuItem> items;
    bool editable, selection;
    std::string left;
  } cases[] = {
      {"plain text, no selection: no menu",
       {command("copy"), separator(), command("reload"), command("inspect")},
       false,
       false,
       ""},
      {"selected plain text: only copy",
       {command("copy"), separator(), command("reload"), command("inspect")},
       false,
       true,
       "copy"},
      {"a text field: the editing groups", field_menu(), true, false,
       "spellCheck - undo redo - cut copy paste pasteAndMatchStyle selectAll"},
      {"a submenu with nothing kept goes with its separators",
       {command("cut"), separator(), submenu("writing", {command("bold")}), separator(), command("paste")},
       true,
       false,
       "cut - paste"},
      {"a submenu keeps what survives in it",
       {submenu("edit", {command("bold"), command("copy")})},
       false,
       true,
       "edit[copy]"},
      {"the spelling entries stay whole in a field",
       {submenu("spellCheck", {command("guess"), command("learn")})},
       true,
       false,
       "spellCheck[guess learn]"},
      {"but not outside one", {submenu("spellCheck", {command("guess")})}, false, true, ""},
  };
  for (auto& c : cases) {
    std::size_t left = filter_menu_items(c.items, c.editable, c.selection);
    EXPECT_EQ(shape(c.items), c.left) << c.what;
    EXPECT_EQ(left, c.items.size()) << c.what;
  }
}

}  // namespace
}  // namespace larkwell::platform
