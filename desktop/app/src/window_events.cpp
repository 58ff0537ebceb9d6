#include "window_events.h"

#include "main_window.h"
#include "platform/app.h"
#include "storage_state.h"
#include "store/settings_rows.h"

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
  // The close itself is always refused: a refused exit (the ball's editor is open) must leave
  // the main window alive.
  event.prevent_close();
  if (is_main && close_action_is_exit(app)) {
    app.request_exit(0);
    return;
  }
  (void)window.hide();
  if (is_main) (void)app.emit(kMainVisibilityEvent, platform::Json(false));
}

}  // namespace

void handle_window_event(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind() != WindowEventKind::close_requested) return;
  const std::string& label = window.label();
  if (label == "selection-card" || label == "selection-toolbar") {
    // Selection windows are dismissed together, never destroyed.
    event.prevent_close();
    for (const char* l : {"selection-toolbar", "selection-card"}) {
      if (auto w = window.app().window(l)) (void)w->hide();
    }
    return;
  }
  close_by_general_path(window, event);
}

}  // namespace larkwell
