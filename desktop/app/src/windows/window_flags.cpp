#include "windows/window_flags.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "windows/main_window.h"

namespace larkwell {

namespace {

constexpr std::uint8_t kPinned = 1;
constexpr std::uint8_t kTopmost = 2;

// Only what differs is changed, so a beat with the same inputs leaves the window alone.
void apply_style(platform::Window& window, const MainWindowStyle& style) {
  if (auto ignoring = window.is_ignoring_cursor_events(); !ignoring || *ignoring != style.click_through) {
    (void)window.set_ignore_cursor_events(style.click_through);
  }
  if (auto above = window.is_always_on_top(); !above || *above != style.topmost) {
    (void)window.set_always_on_top(style.topmost);
  }
  (void)window.set_skip_taskbar(style.tool_window);
}

}  // namespace

void set_main_window_flags(platform::App& app, bool pinned, bool topmost) {
  auto& g_flags = app.state<WindowFlagsState>().flags;
  std::uint8_t old = g_flags.load();
  std::uint8_t next = static_cast<std::uint8_t>((old & ~(kPinned | kTopmost)) | (pinned ? kPinned : 0) |
                                                (topmost ? kTopmost : 0));
  g_flags.store(next);
}

void set_panel_opacity(platform::App& app, std::uint8_t opacity) {
  app.state<WindowFlagsState>().opacity.store(std::clamp<std::uint8_t>(opacity, 50, 100));
  apply_main_window_flags(app);
}

MainWindowStyle derive_main_window_style(std::uint8_t flags, std::uint8_t opacity, bool control_down) {
  MainWindowStyle style;
  const bool pinned = flags & kPinned;
  style.translucent = opacity >= 1 && opacity <= 99;
  style.click_through = pinned && !control_down;
  style.topmost = pinned || (flags & kTopmost);
  style.tool_window = pinned;
  return style;
}

void apply_main_window_flags(platform::App& app) {
  auto main = app.window(kMainWindowLabel);
  auto state = app.try_state<WindowFlagsState>();
  if (!main || !state) return;
  const std::uint8_t flags = state->flags.load();
  bool control = false;
  if (flags & kPinned) {
    auto down = app.control_key_down();
    control = down && *down;
  }
  const MainWindowStyle style = derive_main_window_style(flags, state->opacity.load(), control);
  (void)app.post([main, style] { apply_style(*main, style); });
}

void note_main_window_shown(platform::App& app, bool shown) {
  auto state = app.try_state<WindowFlagsState>();
  if (!state) return;
  {
    std::lock_guard lock(state->shown_mutex);
    state->main_shown = shown;
  }
  state->shown_changed.notify_all();
}

void start_window_flags_thread(platform::App& app) {
  auto state = app.try_state<WindowFlagsState>();
  if (!state) return;
  if (auto main = app.window(kMainWindowLabel)) {
    auto visible = main->is_visible();
    std::lock_guard lock(state->shown_mutex);
    state->main_shown = visible && *visible;
  }
  (void)app.spawn_thread([&app, state](std::stop_token stop) {
    using namespace std::chrono_literals;
    // One wake-up a beat while the window is shown, none while it is hidden; a stop ends either
    // wait at once.
    std::unique_lock lock(state->shown_mutex);
    while (!stop.stop_requested()) {
      if (!state->main_shown) {
        if (!state->shown_changed.wait(lock, stop, [&state] { return state->main_shown; })) break;
      } else {
        const auto beat = state->flags.load() & kPinned ? 60ms : 400ms;
        if (state->shown_changed.wait_for(lock, stop, beat, [&state] { return !state->main_shown; }))
          continue;
        if (stop.stop_requested()) break;
      }
      // A beat, or the showing of a window that was hidden.
      lock.unlock();
      apply_main_window_flags(app);
      lock.lock();
    }
  });
}

}  // namespace larkwell
