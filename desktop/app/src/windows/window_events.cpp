#include "windows/window_events.h"

#include "kit/commands.h"
#include "kit/listeners.h"
#include "platform/app.h"
#include "store/settings_rows.h"
#include "windows/main_window.h"
#include "windows/window_flags.h"
#include "windows/window_geometry.h"

namespace larkwell {

using platform::WindowEventKind;

bool close_action_is_exit(platform::App& app) {
  // A poisoned lock, no store or unreadable settings all mean "do not quit".
  auto settings = peek_storage(app, [](OpenStorage& open) { return load_app_settings(open.connection); });
  return settings && *settings && (*settings)->close_action == "exit";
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
    notify_main_window_changed(app, MainWindowChange::hidden_by_close);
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
    notify_main_window_changed(app, MainWindowChange::resized_or_focused);
  }
  if (kind == WindowEventKind::visibility_changed) {
    note_main_window_shown(app, event.visible);
    notify_main_window_changed(app, MainWindowChange::shown_or_hidden);
  }
}

}  // namespace

void handle_window_event(platform::Window& window, platform::WindowEvent& event) {
  // The other windows' owners see their events first; the main window's are this folder's own.
  if (pass_window_event(window, event)) return;
  if (window.label() == kMainWindowLabel) handle_main_window_event(window, event);
  if (event.kind() != WindowEventKind::close_requested) return;
  close_by_general_path(window, event);
}

}  // namespace larkwell
