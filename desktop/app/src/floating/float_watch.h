#pragma once
// The ball's watch of the person at the machine. Its pointer passes follow the pointer's own
// events: every 50 ms while the pointer moves or a button is held, none while it keeps still. And
// the figure holds a still frame while nobody can see it move: no input for two minutes, the screen
// saver on, or the ball covered; the ball page hears it as `larkwell-floating-unseen`.

#include <chrono>
#include <string_view>

#include "floating/floating.h"
#include "kit/events.h"
#include "platform/app.h"

namespace larkwell {

inline constexpr std::chrono::milliseconds kAwayAfter{120'000};
inline constexpr std::chrono::milliseconds kPointerPassInterval{50};

// Starts the watch on a thread of its own. Where the desktop cannot be watched, the ball falls
// back on a pass every 50 ms while it is shown, and counts as seen.
void start_floating_watch(platform::App& app, FloatingState& state);

// What the watch learnt of the person, and whether the ball is covered; each sends the page the
// new value when it changed.
void set_ball_presence(platform::App& app, FloatingState& state, const platform::Presence& presence);
void set_ball_covered(platform::App& app, FloatingState& state, bool covered);

// Tells the ball page the current value whether it changed or not: a page that loaded again, or
// whose listening began after the last change, learns it with its geometry reports.
void send_ball_unseen(platform::App& app, FloatingState& state);

// Tells the ball page what the screen shows of it where it is not opaque, as
// `larkwell-floating-showing` {composited, clearsOldPaint} (platform::PageShowing): its figure
// lets marks move over its clear parts only where they show as they move. Sent when it changes
// (`set_ball_showing`), and with every geometry report as the unseen flag is (`send_ball_showing`,
// `ball` the page's window: asked once, then kept, for the reports come every frame of a drag).
void set_ball_showing(platform::App& app, FloatingState& state, const platform::PageShowing& showing);
void send_ball_showing(platform::App& app, FloatingState& state, platform::Window& ball);

}  // namespace larkwell
