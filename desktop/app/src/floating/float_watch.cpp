#include "floating/float_watch.h"

#include <memory>
#include <mutex>

#include "floating/float_pointer.h"

namespace larkwell {

namespace {

// A pass every 50 ms while the ball is shown; a hidden ball waits for its showing and costs no
// wake-up.
void run_pass_clock(platform::App& app, FloatingState& state, std::stop_token stop) {
  std::unique_lock lock(state.shown_mutex);
  while (!stop.stop_requested()) {
    if (!state.shown_changed.wait(lock, stop, [&state] { return state.shown; })) break;
    if (state.shown_changed.wait_for(lock, stop, kPointerPassInterval, [&state] { return !state.shown; }))
      continue;
    if (stop.stop_requested()) break;
    lock.unlock();
    if (auto current = app.window(kFloatingWindowLabel)) queue_pointer_pass(app, current);
    lock.lock();
  }
}

bool ball_shown(FloatingState& state) {
  std::lock_guard lock(state.shown_mutex);
  return state.shown;
}

// Under the audience lock, so that two senders keep their order.
void send_showing(platform::App& app, const platform::PageShowing& showing) {
  (void)app.emit_to(
      kFloatingWindowLabel, kFloatingShowingEvent,
      platform::Json{{"composited", showing.composited}, {"clearsOldPaint", showing.clears_old_paint}});
}

void send_unseen(platform::App& app, BallAudience& audience, bool always) {
  const bool unseen = audience.presence.away || audience.presence.screen_saver || audience.covered;
  if (!always && audience.sent == unseen) return;
  if (app.emit_to(kFloatingWindowLabel, kFloatingUnseenEvent, platform::Json(unseen))) audience.sent = unseen;
}

}  // namespace

void start_floating_watch(platform::App& app, FloatingState& state) {
  (void)app.spawn_thread([&app, &state](std::stop_token stop) {
    std::unique_ptr<platform::PresenceWatch> watch = app.desktop_input().make_presence_watch();
    platform::PresenceOptions options;
    options.away_after = kAwayAfter;
    options.pointer_interval = kPointerPassInterval;
    if (!watch || !watch->install(options)) return run_pass_clock(app, state, stop);
    std::stop_callback stopping(stop, [&watch] { watch->stop(); });
    watch->run(
        [&app, &state] {
          if (!ball_shown(state)) return;
          if (auto ball = app.window(kFloatingWindowLabel)) queue_pointer_pass(app, ball);
        },
        [&app, &state](const platform::Presence& presence) { set_ball_presence(app, state, presence); });
  });
}

void set_ball_presence(platform::App& app, FloatingState& state, const platform::Presence& presence) {
  auto audience = state.audience.lock();
  if (!audience) return;
  (*audience)->presence = presence;
  send_unseen(app, **audience, false);
}

void set_ball_covered(platform::App& app, FloatingState& state, bool covered) {
  auto audience = state.audience.lock();
  if (!audience) return;
  (*audience)->covered = covered;
  send_unseen(app, **audience, false);
}

void send_ball_unseen(platform::App& app, FloatingState& state) {
  if (auto audience = state.audience.lock()) send_unseen(app, **audience, true);
}

void set_ball_showing(platform::App& app, FloatingState& state, const platform::PageShowing& showing) {
  auto audience = state.audience.lock();
  if (!audience) return;
  (*audience)->showing = showing;
  send_showing(app, showing);
}

void send_ball_showing(platform::App& app, FloatingState& state, platform::Window& ball) {
  {
    auto audience = state.audience.lock();
    if (!audience) return;
    if ((*audience)->showing) return send_showing(app, *(*audience)->showing);
  }
  // Asked with no lock held: the answer comes from the window thread.
  auto showing = ball.page_showing();
  if (!showing.ok()) return;
  auto audience = state.audience.lock();
  if (!audience) return;
  // A change heard meanwhile is newer.
  if (!(*audience)->showing) (*audience)->showing = *showing;
  send_showing(app, *(*audience)->showing);
}

}  // namespace larkwell
