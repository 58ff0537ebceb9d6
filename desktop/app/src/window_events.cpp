#include "window_events.h"

#include "main_window.h"
#include "platform/app.h"

namespace larkwell {

using platform::WindowEventKind;

bool close_action_is_exit(platform::App&) {
  // The close action is a setting of the store; without a store it is never "exit".
  return false;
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
