#include "capture_shortcut/shortcut_keys.h"

#include <array>
#include <charconv>
#include <vector>

#include "base/ascii_case.h"
#include "base/text.h"

namespace larkwell::capture {
namespace {

struct KeyRow {
  ShortcutKey key;
  std::string_view name;
  std::array<std::string_view, 3> aliases;
};

constexpr std::array<KeyRow, 31> kNamedKeys{{
    {0, "ControlLeft", {"ctrl", "control", "ctrlleft"}},
    {1, "ControlRight", {"ctrlright"}},
    {2, "ShiftLeft", {"shift"}},
    {3, "ShiftRight", {}},
    {4, "AltLeft", {"alt"}},
    {5, "right_alt", {"altright"}},
    {6, "MetaLeft", {"win", "super"}},
    {7, "MetaRight", {}},
    {8, "Space", {}},
    {9, "CapsLock", {}},
    {10, "Pause", {"pausebreak"}},
    {11, "ScrollLock", {}},
    {12, "Insert", {}},
    {13, "NumLock", {}},
    {14, "ArrowLeft", {"left"}},
    {15, "ArrowUp", {"up"}},
    {16, "ArrowRight", {"right"}},
    {17, "ArrowDown", {"down"}},
    {18, "Home", {}},
    {19, "End", {}},
    {20, "PageUp", {}},
    {21, "PageDown", {}},
    {22, "Delete", {}},
    {23, "Escape", {"esc"}},
    {24, "Tab", {}},
    {25, "Enter", {"return"}},
    {26, "Backspace", {}},
    {87, "ContextMenu", {}},
    {88, "BrowserBack", {}},
    {89, "BrowserForward", {}},
    {90, "XButton1", {"mouse-1"}},
}};
constexpr std::array<KeyRow, 2> kMoreNamedKeys{{
    {91, "XButton2", {"mouse-2"}},
    {92, "MButton", {"mouse-middle"}},
}};

bool is_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

// "f" and a decimal number of one or more digits, read as an unsigned 8-bit number: 1 to 24.
std::optional<int> function_key_of_name(std::string_view lower) {
  if (lower.size() < 2 || lower[0] != 'f') return std::nullopt;
  std::string_view digits = lower.substr(1);
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::uint8_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (n < 1 || n > 24) return std::nullopt;
  return n;
}

template <class Rows>
std::optional<ShortcutKey> find_named(const Rows& rows, const std::string& lower) {
  for (const KeyRow& row : rows) {
    if (ascii_lower(row.name) == lower) return row.key;
    for (std::string_view alias : row.aliases) {
      if (!alias.empty() && alias == lower) return row.key;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ShortcutKey> parse_shortcut_key(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  const std::string lower = ascii_lower(piece);
  if (auto key = find_named(kNamedKeys, lower)) return key;
  if (auto key = find_named(kMoreNamedKeys, lower)) return key;
  if (lower.size() == 4 && lower.starts_with("key") && is_letter(lower[3])) {
    return static_cast<ShortcutKey>(51 + (lower[3] - 'a'));
  }
  if (lower.size() == 6 && lower.starts_with("digit") && is_digit(lower[5])) {
    return static_cast<ShortcutKey>(77 + (lower[5] - '0'));
  }
  if (lower.size() == 1 && is_letter(lower[0])) return static_cast<ShortcutKey>(51 + (lower[0] - 'a'));
  if (lower.size() == 1 && is_digit(lower[0])) return static_cast<ShortcutKey>(77 + (lower[0] - '0'));
  if (auto n = function_key_of_name(lower)) return static_cast<ShortcutKey>(26 + *n);
  return std::nullopt;
}

std::optional<ShortcutChord> parse_shortcut_chord(std::string_view text) {
  ShortcutChord chord;
  for (std::string_view piece : split_plus(text)) {
    auto key = parse_shortcut_key(trim_white_space(piece));
    if (!key) return std::nullopt;
    chord.add(*key);
  }
  return chord;
}

bool is_modifier_name(std::string_view piece) {
  static constexpr std::array<std::string_view, 17> kNames{
      "alt",       "win",        "ctrl",        "shift",        "super",    "control",
      "altleft",   "altright",   "ctrlleft",    "ctrlright",    "metaleft", "metaright",
      "shiftleft", "shiftright", "controlleft", "controlright", "right_alt"};
  const std::string lower = ascii_lower(piece);
  for (std::string_view name : kNames) {
    if (name == lower) return true;
  }
  return false;
}

bool uses_shortcut_hooks(std::string_view text) {
  const std::string trimmed = trim_white_space(text);
  if (ascii_lower(trimmed) == "right_alt") return true;
  std::vector<std::string> pieces;
  for (std::string_view piece : split_plus(trimmed)) pieces.push_back(trim_white_space(piece));
  if (pieces.size() == 1) return true;
  bool all_modifiers = true;
  for (const std::string& piece : pieces) all_modifiers = all_modifiers && is_modifier_name(piece);
  if (all_modifiers) return true;
  for (const std::string& piece : pieces) {
    auto key = parse_shortcut_key(piece);
    if (key && (*key == kRightAlt || (*key >= kContextMenu && *key <= kMButton))) return true;
  }
  return false;
}

std::string key_code_name(std::string_view piece) {
  std::string lower = ascii_lower(piece);
  auto upper = [](char c) { return static_cast<char>(c - 'a' + 'A'); };
  if (lower.size() == 4 && lower.starts_with("key") && is_letter(lower[3]))
    return std::string("Key") + upper(lower[3]);
  if (lower.size() == 1 && is_letter(lower[0])) return std::string("Key") + upper(lower[0]);
  if (lower.size() == 6 && lower.starts_with("digit") && is_digit(lower[5]))
    return std::string("Digit") + lower[5];
  if (lower.size() == 1 && is_digit(lower[0])) return std::string("Digit") + lower[0];
  if (function_key_of_name(lower)) return "F" + lower.substr(1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 37> kNames{{
      {"up", "ArrowUp"},
      {"down", "ArrowDown"},
      {"left", "ArrowLeft"},
      {"right", "ArrowRight"},
      {"esc", "Escape"},
      {"escape", "Escape"},
      {"tab", "Tab"},
      {"end", "End"},
      {"home", "Home"},
      {"space", "Space"},
      {"enter", "Enter"},
      {"return", "Enter"},
      {"pause", "Pause"},
      {"pausebreak", "Pause"},
      {"insert", "Insert"},
      {"delete", "Delete"},
      {"pageup", "PageUp"},
      {"pagedown", "PageDown"},
      {"numlock", "NumLock"},
      {"capslock", "CapsLock"},
      {"scrolllock", "ScrollLock"},
      {"backspace", "Backspace"},
      {"contextmenu", "ContextMenu"},
      {"browserback", "BrowserBack"},
      {"browserforward", "BrowserForward"},
      {"comma", "Comma"},
      {"period", "Period"},
      {"slash", "Slash"},
      {"backslash", "Backslash"},
      {"semicolon", "Semicolon"},
      {"quote", "Quote"},
      {"backquote", "Backquote"},
      {"minus", "Minus"},
      {"equal", "Equal"},
      {"bracketleft", "BracketLeft"},
      {"bracketright", "BracketRight"},
      {"", ""},
  }};
  for (const auto& [word, name] : kNames) {
    if (!word.empty() && word == lower) return std::string(name);
  }
  return lower;
}

std::string to_hotkey_accelerator(std::string_view text) {
  std::string out;
  bool first = true;
  for (std::string_view raw : split_plus(text)) {
    const std::string piece = trim_white_space(raw);
    const std::string lower = ascii_lower(piece);
    std::string word;
    if (lower == "ctrl" || lower == "control" || lower == "ctrlleft" || lower == "ctrlright" ||
        lower == "controlleft" || lower == "controlright") {
      word = "control";
    } else if (lower == "shift" || lower == "shiftleft" || lower == "shiftright") {
      word = "shift";
    } else if (lower == "alt" || lower == "altleft" || lower == "altright") {
      word = "alt";
    } else if (lower == "win" || lower == "super" || lower == "metaleft" || lower == "metaright") {
      word = "super";
    } else {
      word = key_code_name(piece);
    }
    if (!first) out += '+';
    out += word;
    first = false;
  }
  return out;
}

std::string shortcut_key_name(ShortcutKey key) {
  for (const KeyRow& row : kNamedKeys) {
    if (row.key == key) return std::string(row.name);
  }
  for (const KeyRow& row : kMoreNamedKeys) {
    if (row.key == key) return std::string(row.name);
  }
  if (key >= 27 && key <= 50) return "F" + std::to_string(key - 26);
  if (key >= 51 && key <= 76) return std::string("Key") + static_cast<char>('A' + (key - 51));
  if (key >= 77 && key <= 86) return std::string("Digit") + static_cast<char>('0' + (key - 77));
  return "Unknown";
}

}  // namespace larkwell::capture
