#pragma once
// The one window-event handler of every window: what a close means, and the main window's
// follow-ups of moves, resizes and focus changes.

#include "platform/window.h"

namespace larkwell {

void handle_window_event(platform::Window& window, platform::WindowEvent& event);

// Whether closing the main window ends the program (the close action "exit").
bool close_action_is_exit(platform::App& app);

}  // namespace larkwell
