#pragma once
// How one part of the application tells or asks the others without knowing them: each owner adds
// its handler at set-up, before any window opens, and the part that knows of the happening calls
// every handler added, in the order they were added, never under the list's lock. Data changes go
// through DataChangeListeners (kit/commands.h) the same way.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "platform/window.h"

namespace larkwell {

// A window's events for the folder that owns the window; true when the owner settled a close
// request itself, so that the general close path (hide, or the main window's close action) is
// left out.
using WindowEventHandler = std::function<bool(platform::Window&, platform::WindowEvent&)>;

// What became of the main window that the other windows follow: hidden by a close request, its
// size or focus changed, or it was shown or hidden in any way.
enum class MainWindowChange { hidden_by_close, resized_or_focused, shown_or_hidden };

struct WindowListeners {
  std::mutex mutex;
  std::vector<std::pair<std::string, WindowEventHandler>> by_label;
  std::vector<std::function<void(platform::App&, MainWindowChange)>> main_window;
  std::vector<std::function<void(platform::App&)>> settings_saved;
};

void handle_events_of(platform::App& app, std::string label, WindowEventHandler handler);
void listen_for_main_window(platform::App& app,
                            std::function<void(platform::App&, MainWindowChange)> listener);
// Who draws with the settings besides the ball and the tray (the selection windows, whose state
// carries the theme): told after the settings page saved them, without the store lock.
void listen_for_settings_saved(platform::App& app, std::function<void(platform::App&)> listener);

// The handlers of the window's label, in turn; whether one of them settled the event.
bool pass_window_event(platform::Window& window, platform::WindowEvent& event);
void notify_main_window_changed(platform::App& app, MainWindowChange change);
void notify_settings_saved(platform::App& app);

// Who holds what the user has not saved yet (an open editor, a running action): an installer's
// exit waits while any does.
struct UnsavedInputChecks {
  std::mutex mutex;
  std::vector<std::function<bool(platform::App&)>> checks;
};

void hold_exit_while(platform::App& app, std::function<bool(platform::App&)> holds_input);
// True when any check says it holds unsaved input.
bool unsaved_input_held(platform::App& app);

}  // namespace larkwell
