#pragma once
// The capture shortcut as text: the key table with its names and aliases, reading one key or a
// whole chord, the modifier names, whether the program's own input hooks watch a shortcut or the
// hot-key service takes it, the key code names and the hot-key service's accelerator text. Pure
// functions without state; any thread may call them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkwell::capture {

// A key number of the table (0 to 7 are the modifiers; 93, 94 and 127 only occur inside the hooks).
using ShortcutKey = std::uint8_t;

inline constexpr ShortcutKey kControlLeft = 0, kControlRight = 1, kShiftLeft = 2, kShiftRight = 3,
                             kAltLeft = 4, kRightAlt = 5, kMetaLeft = 6, kMetaRight = 7, kContextMenu = 87,
                             kBrowserBack = 88, kBrowserForward = 89, kXButton1 = 90, kXButton2 = 91,
                             kMButton = 92, kLeftButton = 93, kRightButton = 94, kOtherKey = 127;

// A set of keys: bit n stands for key n.
struct ShortcutChord {
  std::uint64_t low = 0, high = 0;

  static ShortcutChord of(std::initializer_list<ShortcutKey> keys) {
    ShortcutChord chord;
    for (ShortcutKey key : keys) chord.add(key);
    return chord;
  }
  bool empty() const { return low == 0 && high == 0; }
  bool has(ShortcutKey key) const {
    return key < 64 ? (low >> key) & 1 : key < 128 ? (high >> (key - 64)) & 1 : false;
  }
  void add(ShortcutKey key) {
    if (key < 64)
      low |= std::uint64_t{1} << key;
    else if (key < 128)
      high |= std::uint64_t{1} << (key - 64);
  }
  void remove(ShortcutKey key) {
    if (key < 64)
      low &= ~(std::uint64_t{1} << key);
    else if (key < 128)
      high &= ~(std::uint64_t{1} << (key - 64));
  }
  // The modifier keys (0 to 7) of the set.
  ShortcutChord modifiers() const { return {low & 0xFF, 0}; }
  // Whether the set holds a key above 7.
  bool has_other_than_modifiers() const { return (low & ~std::uint64_t{0xFF}) != 0 || high != 0; }
  bool operator==(const ShortcutChord&) const = default;
};

std::optional<ShortcutKey> parse_shortcut_key(std::string_view piece);
std::optional<ShortcutChord> parse_shortcut_chord(std::string_view text);
bool is_modifier_name(std::string_view piece);
bool uses_shortcut_hooks(std::string_view text);
std::string key_code_name(std::string_view piece);
std::string to_hotkey_accelerator(std::string_view text);
// The table's name; "Unknown" for a number it does not name.
std::string shortcut_key_name(ShortcutKey key);

}  // namespace larkwell::capture
