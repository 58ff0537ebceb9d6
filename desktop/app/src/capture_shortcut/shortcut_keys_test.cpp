#include "capture_shortcut/shortcut_keys.h"

#include <gtest/gtest.h>

namespace larkwell::capture {
namespace {

TEST(ShortcutKeys, OnePieceReadsByNameAliasAndShape) {
  struct Case {
    const char* piece;
    std::optional<int> key;
  };
  const Case cases[] = {
      {"ControlLeft", 0},
      {"controlleft", 0},
      {"CONTROLLEFT", 0},
      {"ctrl", 0},
      {"Control", 0},
      {"ctrlright", 1},
      {"shift", 2},
      {"ShiftRight", 3},
      {"alt", 4},
      {"right_alt", 5},
      {"AltRight", 5},
      {"super", 6},
      {"win", 6},
      {"MetaRight", 7},
      {"f", 56},
      {"F", 56},
      {"q", 67},
      {"KeyQ", 67},
      {"7", 84},
      {"Digit0", 77},
      {"f5", 31},
      {"F5", 31},
      {"f05", 31},
      {"F24", 50},
      {"f1", 27},
      {"f0", std::nullopt},
      {"f25", std::nullopt},
      {"f300", std::nullopt},
      {"key1", std::nullopt},
      {"mouse-1", 90},
      {"Mouse-Middle", 92},
      {"mouse-2", 91},
      {"pausebreak", 10},
      {"esc", 23},
      {"return", 25},
      {"up", 15},
      {"ArrowUp", 15},
      {"ContextMenu", 87},
      {"BrowserForward", 89},
      {"Unknown", std::nullopt},
      {"", std::nullopt},
      {" KeyQ", std::nullopt},
      {"meta", std::nullopt},
  };
  for (const Case& c : cases) {
    auto key = parse_shortcut_key(c.piece);
    if (c.key) {
      ASSERT_TRUE(key.has_value()) << c.piece;
      EXPECT_EQ(*key, *c.key) << c.piece;
    } else {
      EXPECT_FALSE(key.has_value()) << c.piece;
    }
  }
}

TEST(ShortcutKeys, AChordIsTheSetOfItsPiecesAndFailsOnAnyBadPiece) {
  EXPECT_EQ(parse_shortcut_chord("  ControlLeft + KeyQ  "), ShortcutChord::of({0, 67}));
  EXPECT_EQ(parse_shortcut_chord("ControlLeft+ctrl+KeyQ"), ShortcutChord::of({0, 67}));
  EXPECT_EQ(parse_shortcut_chord("ControlLeft+right_alt+XButton2"), ShortcutChord::of({0, 5, 91}));
  EXPECT_EQ(parse_shortcut_chord("ControlLeft+F13"), ShortcutChord::of({0, 39}));
  for (const char* bad : {"ControlLeft++KeyQ", "ControlLeft+KeyQ+", "+KeyQ", "ControlLeft+Foo", ""}) {
    EXPECT_FALSE(parse_shortcut_chord(bad).has_value()) << bad;
  }
  // Keys above 63 live in the high half.
  ShortcutChord chord = ShortcutChord::of({127, 64, 63});
  EXPECT_TRUE(chord.has(127) && chord.has(64) && chord.has(63));
  EXPECT_FALSE(chord.has(62));
}

TEST(ShortcutKeys, HooksWatchLoneKeysModifiersOnlyAndTheSpecialKeys) {
  for (const char* text : {"right_alt", " RIGHT_ALT ", "AltRight", "F9", "KeyQ", "ShiftLeft", "Foo",
                           "ControlLeft+ShiftLeft", "ControlLeft+XButton1", "ControlLeft+AltRight+KeyQ",
                           "ControlLeft+ContextMenu", "ShiftLeft+BrowserBack", "ctrl+alt"}) {
    EXPECT_TRUE(uses_shortcut_hooks(text)) << text;
  }
  for (const char* text : {"ControlLeft+AltLeft+KeyQ", "ShiftLeft+F5", "ControlLeft+Foo", "ctrl+meta"}) {
    EXPECT_FALSE(uses_shortcut_hooks(text)) << text;
  }
}

TEST(ShortcutKeys, ModifierNamesAreTheSeventeenWords) {
  for (const char* name :
       {"alt", "WIN", "ctrl", "shift", "super", "control", "altleft", "AltRight", "ctrlleft", "ctrlright",
        "metaleft", "metaright", "shiftleft", "shiftright", "ControlLeft", "controlright", "right_alt"}) {
    EXPECT_TRUE(is_modifier_name(name)) << name;
  }
  for (const char* name : {"meta", "KeyQ", "", "option"}) EXPECT_FALSE(is_modifier_name(name)) << name;
}

TEST(ShortcutKeys, KeyCodeNamesAndAcceleratorTexts) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : std::initializer_list<Case>{{"KEYq", "KeyQ"},
                                                   {"q", "KeyQ"},
                                                   {"7", "Digit7"},
                                                   {"digit3", "Digit3"},
                                                   {"f5", "F5"},
                                                   {"f05", "F05"},
                                                   {"f25", "f25"},
                                                   {"up", "ArrowUp"},
                                                   {"arrowup", "arrowup"},
                                                   {"Comma", "Comma"},
                                                   {"return", "Enter"},
                                                   {"BracketRight", "BracketRight"},
                                                   {"ShiftLeft", "shiftleft"},
                                                   {"", ""}}) {
    EXPECT_EQ(key_code_name(c.in), c.out) << c.in;
  }
  for (const Case& c : std::initializer_list<Case>{{"ControlLeft+AltLeft+KeyQ", "control+alt+KeyQ"},
                                                   {"MetaLeft+ShiftLeft+Digit1", "super+shift+Digit1"},
                                                   {"ControlLeft+F13", "control+F13"},
                                                   {" ctrlright + win + up ", "control+super+ArrowUp"},
                                                   {"ControlLeft+right_alt", "control+right_alt"}}) {
    EXPECT_EQ(to_hotkey_accelerator(c.in), c.out) << c.in;
  }
}

TEST(ShortcutKeys, EveryNamedKeyReadsBackFromItsName) {
  for (int key = 0; key < 128; ++key) {
    const std::string name = shortcut_key_name(static_cast<ShortcutKey>(key));
    if (name == "Unknown") continue;
    auto read = parse_shortcut_key(name);
    ASSERT_TRUE(read.has_value()) << name;
    EXPECT_EQ(*read, key) << name;
  }
  EXPECT_EQ(shortcut_key_name(5), "right_alt");
  for (int key : {93, 94, 127, 100}) EXPECT_EQ(shortcut_key_name(static_cast<ShortcutKey>(key)), "Unknown");
}

}  // namespace
}  // namespace larkwell::capture
