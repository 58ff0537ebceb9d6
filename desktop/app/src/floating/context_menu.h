#pragma once
// The program's own right-click menu: a small web-view window "context-menu" that serves the
// floating ball's menu and the tray menu. Each opening hides the window, sizes and places it,
// keeps its snapshot as the pending menu and sends it to the page; the page asks to be presented
// once it has drawn that snapshot, and sends the user's choice back.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "kit/app_context.h"  // kContextMenuLabel
#include "platform/app.h"
#include "records/app_settings.h"

namespace larkwell {

struct MenuSnapshot {
  std::uint64_t id = 0;
  bool floating = false;
  bool main_visible = false;
  bool floating_enabled = false;
  std::string theme;
  std::string panel_palette;
  bool pinned_to_desktop = false;
};

struct ContextMenuState {
  std::atomic<std::uint64_t> next_menu_id{0};
  PoisonMutex<std::optional<MenuSnapshot>> pending_menu;
  // The opening whose window last got the focus: only its own loss of the focus closes a menu.
  std::atomic<std::uint64_t> focused_menu{0};
};

// {"id","floating","mainVisible","floatingEnabled","theme","panelPalette","pinnedToDesktop"}
platform::Json menu_snapshot_json(const MenuSnapshot& snapshot);

Status create_context_menu_window(platform::App& app);

// Opens the ball's menu (`floating`) or the tray menu at a point in physical screen pixels.
Status open_context_menu(platform::App& app, bool floating, double x, double y, bool pomodoro_running);
// The ball's menu at the pointer.
Status open_float_context_menu(platform::App& app, bool pomodoro_running);

// The command bodies: larkwell_menu_present, larkwell_menu_snapshot, larkwell_menu_action.
Status present_context_menu(platform::App& app, std::uint64_t id);
Result<platform::Json> read_context_menu_snapshot(platform::App& app);
Status handle_menu_action(platform::App& app, std::uint64_t id, const std::string& action);
Status hide_context_menu(platform::App& app);

// The tray menu's lines as the menu window draws them for a tray snapshot, for panels that draw
// an item's menu themselves (the ids are the window's actions; separators have none).
std::vector<platform::TrayMenuItem> tray_menu_lines(const MenuSnapshot& snapshot);
// The lines for the program's state now; the tray keeps its lines when the state cannot be read.
void refresh_tray_menu(platform::App& app);
// The same for settings just read.
void refresh_tray_menu_from(platform::App& app, const AppSettings& settings);
void refresh_tray_menu_in_background(platform::App& app);
// A line of the tray menu chosen in the panel's own menu: the same action as in the menu window,
// for the state now. A failure is also sent to the main window as `larkwell-system-error`.
Status handle_tray_menu_choice(platform::App& app, const std::string& action);

// The window's events: losing the focus hides it.
void handle_menu_window_event(platform::Window& window, platform::WindowEvent& event);

}  // namespace larkwell
