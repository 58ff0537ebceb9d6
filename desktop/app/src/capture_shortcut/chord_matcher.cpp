#include "capture_shortcut/chord_matcher.h"

namespace larkwell::capture {
namespace {

bool is_modifier(ShortcutKey key) { return key <= kMetaRight; }

// The kinds Control, Shift, Alt and Meta that a set holds, one bit each.
unsigned modifier_kinds(const ShortcutChord& chord) {
  unsigned kinds = 0;
  for (unsigned kind = 0; kind < 4; ++kind) {
    if (chord.has(static_cast<ShortcutKey>(2 * kind)) || chord.has(static_cast<ShortcutKey>(2 * kind + 1))) {
      kinds |= 1u << kind;
    }
  }
  return kinds;
}

MatchResult match_hotkey_mask(ShortcutChordMatcher& m, ShortcutKey key, bool down, bool injected) {
  MatchResult result;
  if (injected) return result;
  if (is_modifier(key)) {
    if (down) {
      m.modifiers_down.add(key);
      m.pressed.add(key);
    } else {
      m.modifiers_down.remove(key);
      m.pressed.remove(key);
    }
    return result;
  }
  if (down) {
    const bool was = m.pressed.has(key);
    m.pressed.add(key);
    if (!was && m.hotkey_chord.has(key) &&
        modifier_kinds(m.modifiers_down) == modifier_kinds(m.hotkey_chord)) {
      result.mask = true;
    }
  } else {
    m.pressed.remove(key);
  }
  return result;
}

MatchResult match_modifier_chord(ShortcutChordMatcher& m, ShortcutKey key, bool down,
                                 MatcherClock::time_point now) {
  MatchResult result;
  if (down) {
    if (m.pressed.empty()) {
      m.complete = m.spoiled = m.released = false;
      m.chord_start = now;
    }
    if (m.pressed.has(key) || !m.hook_chord.has(key) || m.released) m.spoiled = true;
    m.pressed.add(key);
    if (m.pressed == m.hook_chord) m.complete = true;
    return result;
  }
  const bool was = m.pressed.has(key);
  m.pressed.remove(key);
  if (was) m.released = true;
  if (was && m.pressed.empty()) {
    if (m.complete && !m.spoiled && m.chord_start) {
      auto elapsed = now - *m.chord_start;
      if (elapsed < MatcherClock::duration::zero()) elapsed = MatcherClock::duration::zero();
      m.reset();
      if (elapsed <= kModifierChordWindow) {
        result.trigger = true;
        if ((key == kAltLeft || key == kRightAlt) && m.hook_chord == ShortcutChord::of({key}))
          result.mask = true;
      }
    } else {
      m.reset();
    }
  } else if (m.pressed.empty()) {
    m.reset();
  }
  return result;
}

MatchResult match_key_chord(ShortcutChordMatcher& m, ShortcutKey key, bool down) {
  MatchResult result;
  if (is_modifier(key)) {
    if (down)
      m.modifiers_down.add(key);
    else
      m.modifiers_down.remove(key);
  }
  if (!m.hook_chord.has(key)) return result;
  if (down) {
    m.pressed.add(key);
    if (m.fired) {
      m.withheld.add(key);
      result.withhold = true;
    } else if (m.pressed == m.hook_chord && m.modifiers_down == m.hook_chord.modifiers()) {
      m.fired = true;
      m.withheld.add(key);
      result.trigger = result.withhold = true;
      if (!is_modifier(key) && (m.hook_chord.has(kAltLeft) || m.hook_chord.has(kRightAlt)))
        result.mask = true;
    }
    return result;
  }
  if (m.withheld.has(key)) result.withhold = true;
  m.withheld.remove(key);
  m.pressed.remove(key);
  m.fired = false;
  return result;
}

}  // namespace

void ShortcutChordMatcher::reset() {
  chord_start.reset();
  pressed = modifiers_down = withheld = {};
  fired = complete = spoiled = released = false;
}

MatchResult match_shortcut_input(ShortcutChordMatcher& matcher, ShortcutKey key, bool down, bool injected,
                                 MatcherClock::time_point now) {
  if (!matcher.hotkey_chord.empty()) return match_hotkey_mask(matcher, key, down, injected);
  if (matcher.hook_chord.empty()) return {};
  // Browser keys often come from a driver that injects them; nothing else injected counts.
  if (injected && key != kBrowserBack && key != kBrowserForward) return {};
  if (!matcher.hook_chord.has_other_than_modifiers()) return match_modifier_chord(matcher, key, down, now);
  return match_key_chord(matcher, key, down);
}

}  // namespace larkwell::capture
