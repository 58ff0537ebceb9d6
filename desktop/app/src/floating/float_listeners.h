#pragma once
// What the ball and its menu hear from the rest of the program: the store's changes, their
// windows' events, the main window's changes, the exit's question whether the ball's editor
// holds input, and the diagnostics' question for the ball's snapshot. Added once by set-up.

#include "platform/app.h"

namespace larkwell {

void listen_for_ball_windows(platform::App& app);

}  // namespace larkwell
