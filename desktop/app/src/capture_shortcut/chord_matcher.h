#pragma once
// The chord matcher of the capture shortcut's input hooks: it follows the keys and buttons that go
// down and up anywhere on the desktop and decides, for each event, whether the watched chord fired,
// whether the event is to be held back from the program in front, and whether a key that belongs
// to no key is to be sent so that releasing Alt opens no menu bar.

#include <chrono>
#include <optional>

#include "base/poison_mutex.h"
#include "capture_shortcut/shortcut_keys.h"

namespace larkwell::capture {

using MatcherClock = std::chrono::steady_clock;

struct ShortcutChordMatcher {
  ShortcutChord hook_chord;    // the shortcut the hooks watch themselves
  ShortcutChord hotkey_chord;  // a hot-key shortcut with an Alt key; used alone while set
  ShortcutChord pressed;
  ShortcutChord modifiers_down;
  ShortcutChord withheld;
  std::optional<MatcherClock::time_point> chord_start;
  bool fired = false;
  bool complete = false;
  bool spoiled = false;
  bool released = false;

  // Forgets the progress; the two chords stay.
  void reset();
};

struct MatchResult {
  bool trigger = false;
  bool withhold = false;
  bool mask = false;
  bool operator==(const MatchResult&) const = default;
};

// A modifier-only chord fires only when its last key comes up within this time of its first going down.
inline constexpr std::chrono::milliseconds kModifierChordWindow{500};

MatchResult match_shortcut_input(ShortcutChordMatcher& matcher, ShortcutKey key, bool down, bool injected,
                                 MatcherClock::time_point now);

}  // namespace larkwell::capture
