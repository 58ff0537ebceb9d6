#include "capture_shortcut/selection_copy.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/text.h"
#include "kit/copy_lock.h"

namespace larkwell::capture {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kLongestSelection = 8000;
constexpr auto kKeyReleaseWait = 400ms;
constexpr auto kKeyReleasePoll = 8ms;
constexpr auto kClipboardWait = 800ms;
constexpr auto kClipboardPoll = 10ms;
constexpr int kKeyUpAttempts = 3;

constexpr std::uint32_t kKeysymControlLeft = 0xffe3;
constexpr std::uint32_t kKeysymControlRight = 0xffe4;
constexpr std::uint32_t kKeysymShiftLeft = 0xffe1;
constexpr std::uint32_t kKeysymShiftRight = 0xffe2;
constexpr std::uint32_t kKeysymAltLeft = 0xffe9;
constexpr std::uint32_t kKeysymAltRight = 0xffea;
constexpr std::uint32_t kKeysymSuperLeft = 0xffeb;
constexpr std::uint32_t kKeysymSuperRight = 0xffec;
constexpr std::uint32_t kKeysymLetterC = 'c';

constexpr std::string_view kRestoreChanged = "原剪贴板已被其他程序更新，保留了新内容";
constexpr std::string_view kRestoreFailed = "原剪贴板恢复失败，请检查当前剪贴板内容";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// "5", "05", "+5"; a sign alone or another sign is no number.
std::optional<int> function_key_digits(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    if (n > 24) return std::nullopt;
  }
  if (n < 1) return std::nullopt;
  return n;
}

struct Target {
  std::optional<std::filesystem::path> image_path;
  std::uint64_t window = 0;
  pid_t process = 0;
  TriggerKey trigger;
};

std::optional<std::filesystem::path> process_image_path(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

bool still_in_front(platform::App& app, std::uint64_t window, pid_t process) {
  auto front = app.desktop_input().foreground();
  return front && front->window == window && front->pid == process;
}

// The first failing check decides.
Result<Target> prepare_selection_copy_target(platform::App& app, const std::string& trigger_key,
                                             std::uint64_t window, pid_t process) {
  if (!check_clipboard_restore_window(app)) return fail("剪贴板恢复窗口不可用");
  auto trigger = parse_trigger_key(trigger_key);
  if (!trigger) return fail("快捷键按键无法识别，请重新设置快捷键");
  if (window == 0 || process == 0) return fail("没有记录到按下快捷键时的选区窗口，请重新选择后重试");
  auto front = app.desktop_input().foreground();
  if (front && front->window == window && front->pid != process) {
    return fail("选区所在程序已关闭或发生变化，请重新选择后重试");
  }
  if (process == ::getpid()) return fail("请先切换到要整理内容的程序，再按快捷键");
  if (!front || front->window != window)
    return fail("按下快捷键后当前程序已切换，未复制内容，请重新选择后重试");
  if (is_terminal_window(*front)) return fail("终端窗口中请先用鼠标选中文字，再按快捷键");
  return Target{process_image_path(process), window, process, *trigger};
}

void send_key_up(platform::DesktopInput& input, std::uint32_t keysym) {
  for (int attempt = 0; attempt < kKeyUpAttempts; ++attempt) {
    if (input.release_key(keysym)) return;
    std::this_thread::sleep_for(1ms);
  }
}

// Waits for the user to let go of the shortcut, then types Ctrl+C; false when the keys stay down,
// the target leaves the front or the keystroke is not taken whole.
bool send_copy_keystroke(platform::App& app, const Target& target) {
  platform::DesktopInput& input = app.desktop_input();
  std::vector<std::uint32_t> keys = {kKeysymControlLeft, kKeysymControlRight, kKeysymShiftLeft,
                                     kKeysymShiftRight,  kKeysymAltLeft,      kKeysymAltRight,
                                     kKeysymSuperLeft,   kKeysymSuperRight,   kKeysymLetterC};
  if (target.trigger.keysym != 0) keys.push_back(target.trigger.keysym);
  const auto deadline = Clock::now() + kKeyReleaseWait;
  while (input.keys_down(keys)) {
    if (Clock::now() >= deadline || !still_in_front(app, target.window, target.process)) return false;
    std::this_thread::sleep_for(kKeyReleasePoll);
  }
  if (!still_in_front(app, target.window, target.process)) return false;
  const int accepted = input.type_copy_keystroke();
  if (accepted == 4) return true;
  // Let go of what went down.
  if (accepted == 2) send_key_up(input, kKeysymLetterC);
  if (accepted >= 1) send_key_up(input, kKeysymControlLeft);
  return false;
}

// The change count once the clipboard has changed; nothing when it has not within the wait or the
// target left the front.
std::optional<std::uint64_t> wait_for_clipboard_change(platform::App& app, const Target& target,
                                                       std::uint64_t before) {
  if (target.window == 0 || target.process == 0) return std::nullopt;
  const auto deadline = Clock::now() + kClipboardWait;
  for (;;) {
    if (!still_in_front(app, target.window, target.process)) return std::nullopt;
    const std::uint64_t now = app.clipboard().change_count();
    if (now != before) return now;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kClipboardPoll);
  }
}

// Written by the target's process, or by another process of the same program file.
bool clipboard_owned_by_target(platform::App& app, const Target& target) {
  const pid_t owner = app.clipboard().owner_process();
  if (owner == 0) return false;
  if (owner == target.process) return true;
  auto owner_path = process_image_path(owner);
  return owner_path && target.image_path && *owner_path == *target.image_path;
}

}  // namespace

std::optional<TriggerKey> parse_trigger_key(std::string_view name) {
  struct Named {
    std::string_view name;
    std::uint16_t code;
    std::uint32_t keysym;
  };
  static constexpr Named kAnyCase[] = {
      {"controlleft", 0xA2, kKeysymControlLeft},
      {"ctrlleft", 0xA2, kKeysymControlLeft},
      {"controlright", 0xA3, kKeysymControlRight},
      {"ctrlright", 0xA3, kKeysymControlRight},
      {"shiftleft", 0xA0, kKeysymShiftLeft},
      {"shiftright", 0xA1, kKeysymShiftRight},
      {"altleft", 0xA4, kKeysymAltLeft},
      {"altright", 0xA5, kKeysymAltRight},
      {"right_alt", 0xA5, kKeysymAltRight},
      {"metaleft", 0x5B, kKeysymSuperLeft},
      {"metaright", 0x5C, kKeysymSuperRight},
      {"contextmenu", 0x5D, 0xff67},
      {"browserback", 0xA6, 0x1008ff26},
      {"browserforward", 0xA7, 0x1008ff27},
      {"mbutton", 0x04, 0},
      {"mouse-middle", 0x04, 0},
      {"xbutton1", 0x05, 0},
      {"mouse-1", 0x05, 0},
      {"xbutton2", 0x06, 0},
      {"mouse-2", 0x06, 0},
  };
  for (const Named& row : kAnyCase) {
    if (equals_ignoring_case(name, row.name)) return TriggerKey{row.code, row.keysym};
  }
  if (name.size() == 4 && equals_ignoring_case(name.substr(0, 3), "key") && name[3] >= 'A' &&
      name[3] <= 'Z') {
    return TriggerKey{static_cast<std::uint16_t>(name[3]), static_cast<std::uint32_t>(lower(name[3]))};
  }
  if (name.size() == 6 && equals_ignoring_case(name.substr(0, 5), "digit") && name[5] >= '0' &&
      name[5] <= '9') {
    return TriggerKey{static_cast<std::uint16_t>(name[5]), static_cast<std::uint32_t>(name[5])};
  }
  if (!name.empty() && (name[0] == 'f' || name[0] == 'F')) {
    if (auto n = function_key_digits(name.substr(1))) {
      return TriggerKey{static_cast<std::uint16_t>(0x6F + *n), static_cast<std::uint32_t>(0xffbe + *n - 1)};
    }
  }
  if (name.size() == 7 && name.substr(0, 6) == "Numpad" && name[6] >= '0' && name[6] <= '9') {
    const int digit = name[6] - '0';
    return TriggerKey{static_cast<std::uint16_t>(0x60 + digit), static_cast<std::uint32_t>(0xffb0 + digit)};
  }
  static constexpr Named kExact[] = {
      {"End", 0x23, 0xff57},
      {"Home", 0x24, 0xff50},
      {"Space", 0x20, 0x20},
      {"Comma", 0xBC, ','},
      {"Period", 0xBE, '.'},
      {"Slash", 0xBF, '/'},
      {"Quote", 0xDE, '\''},
      {"Minus", 0xBD, '-'},
      {"Equal", 0xBB, '='},
      {"Insert", 0x2D, 0xff63},
      {"Delete", 0x2E, 0xffff},
      {"PageUp", 0x21, 0xff55},
      {"PageDown", 0x22, 0xff56},
      {"NumpadEnter", 0x0D, 0xff8d},
      {"ArrowUp", 0x26, 0xff52},
      {"ArrowDown", 0x28, 0xff54},
      {"ArrowLeft", 0x25, 0xff51},
      {"ArrowRight", 0x27, 0xff53},
      {"Backslash", 0xDC, '\\'},
      {"Semicolon", 0xBA, ';'},
      {"Backquote", 0xC0, '`'},
      {"BracketLeft", 0xDB, '['},
      {"BracketRight", 0xDD, ']'},
      {"NumpadAdd", 0x6B, 0xffab},
      {"NumpadSubtract", 0x6D, 0xffad},
      {"NumpadMultiply", 0x6A, 0xffaa},
      {"NumpadDivide", 0x6F, 0xffaf},
      {"NumpadDecimal", 0x6E, 0xffae},
  };
  for (const Named& row : kExact) {
    if (name == row.name) return TriggerKey{row.code, row.keysym};
  }
  return std::nullopt;
}

bool is_terminal_window(const platform::ForegroundWindow& window) {
  static constexpr std::string_view kTerminals[] = {
      "konsole",     "alacritty", "kitty",      "tilix",       "urxvt",          "rxvt",    "st",
      "st-256color", "foot",      "footclient", "guake",       "tilda",          "yakuake", "sakura",
      "kgx",         "ptyxis",    "ghostty",    "contour",     "hyper",          "tabby",   "blackbox",
      "eterm",       "aterm",     "terminator", "wezterm-gui", "cool-retro-term"};
  for (const std::string* name : {&window.window_class, &window.app}) {
    std::string lowered;
    for (char c : *name) lowered.push_back(lower(c));
    if (lowered.empty()) continue;
    // xterm, uxterm, gnome-terminal-server, xfce4-terminal, mate-terminal, qterminal, wezterm...
    if (lowered.find("term") != std::string::npos) return true;
    if (std::find(std::begin(kTerminals), std::end(kTerminals), lowered) != std::end(kTerminals)) return true;
  }
  return false;
}

std::string settle_clipboard(std::uint64_t now, std::uint64_t before, bool owned_by_target,
                             std::optional<ClipboardSnapshot> snapshot,
                             const std::function<ClipboardRestoreOutcome(ClipboardSnapshot)>& restore,
                             const SettleMessages& messages) {
  // As it was, or another program's content: nothing to put back.
  if (now == before || !owned_by_target || !snapshot) return std::string(messages.base);
  switch (restore(std::move(*snapshot))) {
    case ClipboardRestoreOutcome::Restored:
      return std::string(messages.base);
    case ClipboardRestoreOutcome::Failed:
      return std::string(messages.failed);
    case ClipboardRestoreOutcome::Changed:
      return std::string(messages.changed);
  }
  return std::string(messages.base);
}

Result<CopiedSelection> copy_foreground_selection(platform::App& app, const std::string& trigger_key,
                                                  std::uint64_t target_window, pid_t target_process) {
  auto guard = selection::acquire_selection_copy_mutex();
  if (!guard) return fail(guard.message());
  // The target's own primary selection leaves the clipboard alone.
  if (target_window != 0 && target_process != 0 && still_in_front(app, target_window, target_process)) {
    const platform::ForegroundWindow window{target_window, target_process, {}, {}, {}};
    if (auto text = app.desktop_input().selected_text(window);
        text && !is_blank(*text) && scalar_count(*text) <= kLongestSelection &&
        still_in_front(app, target_window, target_process)) {
      CopiedSelection copied;
      copied.capture.captured_text = std::move(*text);
      return copied;
    }
  }
  auto target = prepare_selection_copy_target(app, trigger_key, target_window, target_process);
  if (!target) return fail(target.message());

  platform::Clipboard& clipboard = app.clipboard();
  const std::uint64_t before = clipboard.change_count();
  std::optional<ClipboardSnapshot> snapshot;
  // Without a snapshot the copy goes on and nothing is put back afterwards.
  if (auto taken = snapshot_clipboard(app, before)) snapshot = std::move(*taken);
  if (clipboard.change_count() != before) return fail("剪贴板刚刚发生变化，请重新按快捷键");

  auto restore = [&app](std::uint64_t expected) {
    return [&app, expected](ClipboardSnapshot s) { return restore_clipboard(app, std::move(s), expected); };
  };
  if (!send_copy_keystroke(app, *target)) {
    const std::uint64_t now = clipboard.change_count();
    return fail(settle_clipboard(
        now, before, now != before && clipboard_owned_by_target(app, *target), std::move(snapshot),
        restore(now),
        {"未能复制所选内容，请重新选择后重试", "未能复制所选内容；原剪贴板恢复失败，请检查当前剪贴板内容",
         "未能复制所选内容；剪贴板已被其他程序更新，保留了新内容"}));
  }
  const auto changed = wait_for_clipboard_change(app, *target, before);
  const std::uint64_t again = clipboard.change_count();
  if (!changed) {
    return fail(settle_clipboard(again, before, again != before && clipboard_owned_by_target(app, *target),
                                 std::move(snapshot), restore(again),
                                 {"没有检测到新复制的内容，请先选中文字或图片",
                                  "没有检测到新复制的内容；原剪贴板恢复失败，请检查当前剪贴板内容",
                                  "剪贴板已被其他程序更新，保留了新内容；请先选择文字或图片再重试"}));
  }
  if (again != *changed || !clipboard_owned_by_target(app, *target)) {
    return fail("剪贴板内容已被其他程序更改，为保护新内容已停止整理");
  }
  CopiedSelection copied;
  copied.capture = capture_clipboard(app, false, true);
  if (snapshot) {
    switch (restore_clipboard(app, std::move(*snapshot), *changed)) {
      case ClipboardRestoreOutcome::Restored:
        break;
      case ClipboardRestoreOutcome::Changed:
        copied.restore_notice = std::string(kRestoreChanged);
        break;
      case ClipboardRestoreOutcome::Failed:
        copied.restore_notice = std::string(kRestoreFailed);
        break;
    }
  }
  return copied;
}

}  // namespace larkwell::capture
