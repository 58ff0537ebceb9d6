#pragma once
// The main window's pinned and topmost flags and the panel opacity, two process-wide bytes, and
// the styles they give the window: pinned keeps it above everything, out of the taskbar, with
// clicks falling through unless Ctrl is held (re-applied every 60 ms while pinned, else every
// 400 ms, while the window is shown); topmost alone keeps it above. The page draws the
// translucency itself.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/result.h"
#include "platform/app.h"

namespace larkwell {

struct MainWindowStyle {
  bool translucent = false;
  bool click_through = false;
  bool topmost = false;
  bool tool_window = false;
  bool operator==(const MainWindowStyle&) const = default;
};

// The two bytes, one per process (managed by set-up; both 0 at start).
struct WindowFlagsState {
  std::atomic<std::uint8_t> flags{0};    // bit 0 pinned, bit 1 topmost
  std::atomic<std::uint8_t> opacity{0};  // percent; 0: not yet reported, opaque
  // Whether the main window is shown: a hidden one has no beat, and gets its styles again as it
  // shows.
  std::mutex shown_mutex;
  std::condition_variable_any shown_changed;
  bool main_shown = false;  // guarded by shown_mutex
};

// The other bits of the byte are kept.
void set_main_window_flags(platform::App& app, bool pinned, bool topmost);
// Clamped to 50..100, then applied.
void set_panel_opacity(platform::App& app, std::uint8_t opacity);

MainWindowStyle derive_main_window_style(std::uint8_t flags, std::uint8_t opacity, bool control_down);

// Hands the styles to the window thread without waiting; reports nothing.
void apply_main_window_flags(platform::App& app);
void start_window_flags_thread(platform::App& app);
// The main window was shown or hidden.
void note_main_window_shown(platform::App& app, bool shown);

}  // namespace larkwell
