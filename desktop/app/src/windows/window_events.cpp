#include "windows/window_events.h"

#include "floating/context_menu.h"
#include "floating/floating.h"
#include "kit/storage_state.h"
#include "platform/app.h"
#include "selection_capture/view.h"
#include "store/settings_rows.h"
#include "windows/main_window.h"
#include "windows/window_flags.h"
#include "windows/window_geometry.h"

namespace larkwell {

using platform::WindowEventKind;

bool close_action_is_exit(platform::App& app) {
  // A poisoned lock, no store or unreadable settings all mean "do not quit".
  auto storage = app.try_state<StorageState>();
  if (!storage) return false;
  auto slot = storage->slot.lock();
  if (!slot) return false;
  auto* open = std::get_if<OpenStorage>(&**slot);
  if (!open) return false;
  auto settings = load_app_settings(open->connection);
  return settings && settings->close_action == "exit";
}

namespace {

void close_by_general_path(platform::Window& window, platform::WindowEvent& event) {
  platform::App& app = window.app();
  const bool is_main = window.label() == kMainWindowLabel;
  // The geometry is saved at every close request of the main window, before its close action.
  if (is_main) save_main_window_geometry(window, app.try_state<WindowGeometryState>());
  // The close itself is always refused: a refused exit (the ball's editor is open) must leave
  // the main window alive.
  event.prevent_close();
  if (is_main && close_action_is_exit(app)) {
    app.request_exit(0);
    return;
  }
  (void)window.hide();
  if (is_main) {
    (void)app.emit(kMainVisibilityEvent, platform::Json(false));
    (void)refresh_floating_ball(app);
  }
}

// Moves and resizes are saved; a resize or a change of focus may change what the ball shows.
void handle_main_window_event(platform::Window& window, platform::WindowEvent& event) {
  using platform::WindowEventKind;
  platform::App& app = window.app();
  const WindowEventKind kind = event.kind();
  if (kind == WindowEventKind::moved || kind == WindowEventKind::resized) {
    schedule_main_window_geometry_save(app, window, app.try_state<WindowGeometryState>());
  }
  if (kind == WindowEventKind::resized || kind == WindowEventKind::focus_changed) {
    refresh_floating_ball_in_background(app);
  }
  if (kind == WindowEventKind::visibility_changed) {
    note_main_window_shown(app, event.visible);
    refresh_tray_menu_in_background(app);  // "隐藏面板" or "打开面板"
  }
}

}  // namespace

void handle_window_event(platform::Window& window, platform::WindowEvent& event) {
  const std::string& label = window.label();
  if (label == kFloatingWindowLabel)
    handle_floating_window_event(window, event);
  else if (label == kContextMenuLabel)
    handle_menu_window_event(window, event);
  else if (label == kMainWindowLabel)
    handle_main_window_event(window, event);
  if (event.kind() != WindowEventKind::close_requested) return;
  if (label == kFloatingWindowLabel) {
    auto state = window.app().try_state<FloatingState>();
    if (state && state->task_edit_active.load()) {
      // Unsaved input in the ball's editor: the ball stays, its panel folds.
      event.prevent_close();
      (void)window.app().emit_to(kFloatingWindowLabel, kFloatingCollapseEvent, nullptr);
      return;
    }
  }
  if (label == "selection-card" || label == "selection-toolbar") {
    // Selection windows are never destroyed: a close dismisses the selection, unless a card
    // operation is running.
    event.prevent_close();
    selection::dismiss_on_close_request(window.app());
    return;
  }
  close_by_general_path(window, event);
}

}  // namespace larkwell
