#include "floating/float_listeners.h"

#include "diagnostics/diagnostics_commands.h"
#include "floating/context_menu.h"
#include "floating/float_diagnostics.h"
#include "floating/floating.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "kit/listeners.h"

namespace larkwell {
namespace {

bool editor_open(platform::App& app) {
  auto state = app.try_state<FloatingState>();
  return state && state->task_edit_active.load();
}

bool handle_ball_event(platform::Window& window, platform::WindowEvent& event) {
  handle_floating_window_event(window, event);
  if (event.kind() != platform::WindowEventKind::close_requested || !editor_open(window.app())) return false;
  // Unsaved input in the ball's editor: the ball stays, its panel folds.
  event.prevent_close();
  (void)window.app().emit_to(kFloatingWindowLabel, kFloatingCollapseEvent, nullptr);
  return true;
}

void follow_main_window(platform::App& app, MainWindowChange change) {
  switch (change) {
    case MainWindowChange::hidden_by_close:
      (void)refresh_floating_ball(app);
      break;
    case MainWindowChange::resized_or_focused:
      follow_main_window_in_background(app);
      break;
    case MainWindowChange::shown_or_hidden:
      refresh_tray_menu_in_background(app);  // "隐藏面板" or "打开面板"
      break;
  }
}

}  // namespace

void listen_for_ball_windows(platform::App& app) {
  // A change of the store is the ball's one reason to reload while the program runs, and the
  // tray's menu follows it; the main window's moves below bring the ball in line too.
  listen_for_data_changes(app, refresh_ball_and_tray_after_change);
  handle_events_of(app, kFloatingWindowLabel, handle_ball_event);
  handle_events_of(app, kContextMenuLabel, [](platform::Window& window, platform::WindowEvent& event) {
    handle_menu_window_event(window, event);
    return false;
  });
  listen_for_main_window(app, follow_main_window);
  hold_exit_while(app, editor_open);
  take_ball_snapshots_from(app, snapshot_floating_diagnostics);
}

}  // namespace larkwell
