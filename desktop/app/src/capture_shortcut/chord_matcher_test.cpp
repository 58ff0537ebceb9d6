#include "capture_shortcut/chord_matcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace larkwell::capture {
namespace {

// T: trigger, W: withhold, M: mask.
enum Outcome : unsigned { none = 0, T = 1, W = 2, M = 4 };

struct Step {
  ShortcutKey key;
  bool down;
  int at_ms = 0;
  unsigned outcome = none;
  bool injected = false;
};

struct ChordCase {
  const char* name;
  ShortcutChord hook;
  ShortcutChord hotkey;
  std::vector<Step> steps;
};

constexpr bool D = true, U = false;

void run_case(const ChordCase& c) {
  ShortcutChordMatcher matcher;
  matcher.hook_chord = c.hook;
  matcher.hotkey_chord = c.hotkey;
  const MatcherClock::time_point start{};
  int index = 0;
  for (const Step& s : c.steps) {
    const MatchResult r =
        match_shortcut_input(matcher, s.key, s.down, s.injected, start + std::chrono::milliseconds(s.at_ms));
    const MatchResult want{(s.outcome & T) != 0, (s.outcome & W) != 0, (s.outcome & M) != 0};
    EXPECT_EQ(r, want) << c.name << ", step " << index << " (key " << int(s.key) << (s.down ? " down" : " up")
                       << "): got trigger " << r.trigger << " withhold " << r.withhold << " mask " << r.mask;
    ++index;
  }
}

TEST(ChordMatcher, ChordsWithAnOrdinaryKeyFireOnTheCompletingKeyDownAndHoldItBack) {
  const ChordCase cases[] = {
      {"XButton1 alone",
       ShortcutChord::of({90}),
       {},
       {{90, D, 0, T | W}, {90, U, 10, W}, {90, D, 20, T | W}}},
      {"Ctrl+XButton1 with the left Ctrl",
       ShortcutChord::of({0, 90}),
       {},
       {{0, D}, {90, D, 5, T | W}, {90, U, 9, W}, {0, U, 12}}},
      {"Ctrl+XButton1 with the right Ctrl does not fire",
       ShortcutChord::of({0, 90}),
       {},
       {{1, D}, {90, D}, {90, U}, {1, U}}},
      {"Ctrl+XButton1 with Shift down as well does not fire",
       ShortcutChord::of({0, 90}),
       {},
       {{0, D}, {2, D}, {90, D}, {90, U}}},
      {"button first, then Ctrl: fires on the Ctrl key-down, no mask",
       ShortcutChord::of({0, 90}),
       {},
       {{90, D}, {0, D, 3, T | W}, {0, U, 5, W}, {90, U, 6}}},
      {"Ctrl+right Alt+Q masks the Alt release",
       ShortcutChord::of({0, 5, 67}),
       {},
       {{0, D}, {5, D}, {67, D, 0, T | W | M}, {67, D, 30, W}, {67, U, 40, W}, {5, U}, {0, U}}},
      {"other keys pass untouched", ShortcutChord::of({90}), {}, {{67, D}, {67, U}, {93, D}, {93, U}}},
      {"an injected key is ignored",
       ShortcutChord::of({0, 67}),
       {},
       {{0, D}, {67, D, 0, none, true}, {67, D, 1, T | W}}},
      {"an injected browser key still completes the chord",
       ShortcutChord::of({88}),
       {},
       {{88, D, 0, T | W, true}, {88, U, 4, W, true}}},
  };
  for (const ChordCase& c : cases) run_case(c);
}

TEST(ChordMatcher, ModifierOnlyChordsFireOnTheLastReleaseWithin500Ms) {
  const ChordCase cases[] = {
      {"right Alt tapped", ShortcutChord::of({5}), {}, {{5, D, 0}, {5, U, 200, T | M}}},
      {"right Alt at exactly 500 ms", ShortcutChord::of({5}), {}, {{5, D, 0}, {5, U, 500, T | M}}},
      {"right Alt held 501 ms", ShortcutChord::of({5}), {}, {{5, D, 0}, {5, U, 501}}},
      {"right Alt held 600 ms", ShortcutChord::of({5}), {}, {{5, D, 0}, {5, U, 600}}},
      {"right Alt repeating", ShortcutChord::of({5}), {}, {{5, D, 0}, {5, D, 30}, {5, U, 60}}},
      {"another key meanwhile",
       ShortcutChord::of({5}),
       {},
       {{5, D, 0}, {67, D, 10}, {67, U, 20}, {5, U, 40}}},
      {"a second try after a spoiled one",
       ShortcutChord::of({5}),
       {},
       {{5, D, 0}, {5, U, 900}, {5, D, 1000}, {5, U, 1100, T | M}}},
      {"Ctrl+Shift, released in turn: fires on the second release, no mask",
       ShortcutChord::of({0, 2}),
       {},
       {{0, D, 0}, {2, D, 50}, {2, U, 100}, {0, U, 150, T}}},
      {"Shift released and pressed again before Ctrl goes up",
       ShortcutChord::of({0, 2}),
       {},
       {{0, D, 0}, {2, D, 50}, {2, U, 100}, {2, D, 120}, {2, U, 140}, {0, U, 160}}},
      {"only part of the chord", ShortcutChord::of({0, 2}), {}, {{0, D, 0}, {0, U, 50}}},
      {"the left Alt alone masks too", ShortcutChord::of({4}), {}, {{4, D, 0}, {4, U, 100, T | M}}},
      {"Ctrl+Alt does not mask: not a lone Alt",
       ShortcutChord::of({0, 4}),
       {},
       {{0, D, 0}, {4, D, 10}, {4, U, 20}, {0, U, 30, T}}},
      {"injected modifiers are ignored",
       ShortcutChord::of({5}),
       {},
       {{5, D, 0, none, true}, {5, U, 10, none, true}}},
  };
  for (const ChordCase& c : cases) run_case(c);
}

TEST(ChordMatcher, AHotKeyWithAltOnlyMasksComparingKinds) {
  const ShortcutChord ctrl_alt_q = ShortcutChord::of({0, 4, 67});
  const ChordCase cases[] = {
      {"Ctrl+Alt+Q with the right Alt still masks",
       {},
       ctrl_alt_q,
       {{0, D}, {5, D}, {67, D, 0, M}, {67, D}, {67, U}, {67, D, 0, M}}},
      {"a missing kind gives no mask", {}, ctrl_alt_q, {{0, D}, {67, D}, {67, U}}},
      {"an extra kind gives no mask", {}, ctrl_alt_q, {{0, D}, {4, D}, {2, D}, {67, D}}},
      {"another key gives no mask", {}, ctrl_alt_q, {{0, D}, {4, D}, {68, D}}},
      {"injected input is ignored", {}, ctrl_alt_q, {{0, D}, {4, D}, {67, D, 0, none, true}}},
      {"the hot-key chord wins over a hook chord", ShortcutChord::of({90}), ctrl_alt_q, {{90, D}, {90, U}}},
  };
  for (const ChordCase& c : cases) run_case(c);
}

TEST(ChordMatcher, NoChordsMeansNothingHappens) {
  run_case({"empty", {}, {}, {{0, D}, {90, D}, {90, U}, {0, U}, {5, D}, {5, U, 10}}});
}

}  // namespace
}  // namespace larkwell::capture
