#pragma once
// The capture shortcut's own input hooks: a thread that watches every key and button of the desktop
// and feeds the chord matcher, and a thread that does the slow work the matcher asks for (telling
// the settings page which special key or button it caught, or starting a capture). Both start on
// demand and run as long as the application.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "base/poison_mutex.h"
#include "capture_shortcut/chord_matcher.h"
#include "platform/app.h"

namespace larkwell::capture {

struct ShortcutHookMessage {
  enum class Kind { captured, triggered } kind = Kind::triggered;
  std::string name;
  bool operator==(const ShortcutHookMessage&) const = default;
};

// The hooks' state, one per application.
struct ShortcutHooks {
  PoisonMutex<ShortcutChordMatcher> matcher;
  std::atomic<bool> recording{false};         // the settings page records a new shortcut
  std::atomic<bool> running{false};           // the hook thread watches
  std::atomic<std::uint32_t> held_key{0};     // the special key caught while recording, until it comes up
  std::atomic<std::uint32_t> held_button{0};  // the button caught while recording, until it comes up
  std::mutex start_lock;

  std::mutex queue_mutex;
  std::condition_variable_any queue_wake;
  std::deque<ShortcutHookMessage> queue;
  bool event_thread_started = false;  // under start_lock
};

ShortcutHooks& shortcut_hooks(platform::App& app);

// Replaces both chords (none: empty) and resets the matcher; a broken matcher lock changes nothing.
void set_shortcut_chords(ShortcutHooks& hooks, const std::optional<ShortcutChord>& hook,
                         const std::optional<ShortcutChord>& hotkey);

// Starts the two threads unless they run; nothing, or the user message of the failure.
std::optional<std::string> start_shortcut_hooks(platform::App& app);

// The key number of an X key symbol or pointer button by the key table; 127 for any other key.
ShortcutKey shortcut_key_of(const platform::RawInput& input);

// One input event as the hook thread handles it: updates the matcher and returns the message to
// queue, if any. Whether the event would be held back is not acted on: the desktop's input hook
// only watches.
std::optional<ShortcutHookMessage> handle_shortcut_input(ShortcutHooks& hooks,
                                                         const platform::RawInput& input,
                                                         MatcherClock::time_point now);

}  // namespace larkwell::capture
