#include "capture_shortcut/shortcut_commands.h"

#include <cerrno>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/poison_mutex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "capture_shortcut/shortcut_hooks.h"
#include "capture_shortcut/shortcut_keys.h"
#include "kit/commands.h"
#include "kit/events.h"
#include "records/status_answers.h"
#include "records/status_answers_json.h"
#include "updates/safe_exit.h"

namespace larkwell::capture {
namespace fs = std::filesystem;
namespace {

// The shortcut's record, one per application, behind one lock.
struct SelectionShortcutState {
  PoisonMutex<SelectionShortcutStatus> status;
};

constexpr std::string_view kFileName = "selection-shortcut.txt";
constexpr std::string_view kRegistrationPrefix = "快捷键注册失败，可能已被系统或其他程序占用：";
constexpr std::string_view kUnsupported = "这个按键目前不受支持";

SelectionShortcutState& shortcut_state(platform::App& app) {
  auto state = app.try_state<SelectionShortcutState>();
  if (!state) {
    app.manage(std::make_shared<SelectionShortcutState>());
    state = app.try_state<SelectionShortcutState>();
  }
  return *state;
}

bool chord_has_alt(const ShortcutChord& chord) { return chord.has(kAltLeft) || chord.has(kRightAlt); }

// Stores the status unless the lock is broken.
void store(platform::App& app, SelectionShortcutStatus status) {
  (void)shortcut_state(app).status.run([&](SelectionShortcutStatus& s) { s = std::move(status); });
}

bool exit_pending(platform::App& app) {
  auto state = app.try_state<SafeExitState>();
  if (!state) return false;
  auto pending = state->pending.run(
      [](std::optional<PendingSafeExit>& p) { return p.has_value() && request_current(*p, now_millis()); });
  return pending.value_or(false);
}

}  // namespace

Result<fs::path> selection_shortcut_file_path(platform::App& app) {
  auto folder = app.app_config_dir();
  if (!folder) return fail("快捷键设置目录不可用：" + folder.message());
  return *folder / kFileName;
}

Result<std::optional<std::string>> read_selection_shortcut_file(platform::App& app) {
  LARKWELL_TRY(fs::path path, selection_shortcut_file_path(app));
  auto content = read_file(path);
  if (!content) {
    if (content.error().os_errno == ENOENT) return std::optional<std::string>();
    return fail("读取快捷键设置失败：" + content.message());
  }
  if (!is_valid_utf8(*content)) return fail("读取快捷键设置失败：stream did not contain valid UTF-8");
  std::string text = trim_white_space(*content);
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

Status write_selection_shortcut_file(platform::App& app, const std::string& text) {
  LARKWELL_TRY(fs::path path, selection_shortcut_file_path(app));
  const fs::path folder = path.parent_path();
  if (folder.empty()) return fail("快捷键设置目录不可用");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("创建快捷键设置目录失败：" + os_error_text(ec.value()));
  // A crash mid-write must leave the old shortcut or the new one, never a cut-off text.
  Status written = replace_file_durably(path, text, 0600);
  if (!written) return fail("保存快捷键失败：" + written.message());
  return {};
}

std::string format_registration_error(const std::string& service_error) {
  return std::string(kRegistrationPrefix) + service_error;
}

std::optional<std::string> register_selection_shortcut(platform::App& app, const std::string& text) {
  const bool hooks = uses_shortcut_hooks(text);
  auto chord = parse_shortcut_chord(text);
  if (!hooks && chord && chord_has_alt(*chord)) {
    if (auto message = start_shortcut_hooks(app)) return message;
  }
  if (hooks) {
    if (!chord) return std::string(kUnsupported);
    return start_shortcut_hooks(app);
  }
  Status registered = app.hot_keys().register_shortcut(to_hotkey_accelerator(text));
  if (!registered) return format_registration_error(registered.message());
  return std::nullopt;
}

void apply_hook_chords(platform::App& app, const std::optional<std::string>& text) {
  std::optional<ShortcutChord> hook, hotkey;
  if (text) {
    auto chord = parse_shortcut_chord(*text);
    if (chord && uses_shortcut_hooks(*text)) hook = chord;
    if (chord && !uses_shortcut_hooks(*text) && chord_has_alt(*chord)) hotkey = chord;
  }
  set_shortcut_chords(shortcut_hooks(app), hook, hotkey);
}

void register_saved_selection_shortcut(platform::App& app) {
  (void)shortcut_state(app);
  auto saved = read_selection_shortcut_file(app);
  if (!saved) {
    store(app, {std::nullopt, false, saved.message()});
    return;
  }
  set_shortcut_chords(shortcut_hooks(app), std::nullopt, std::nullopt);
  const std::optional<std::string>& text = *saved;
  if (text) {
    if (auto message = register_selection_shortcut(app, *text)) {
      // The prefix once: the service's refusal already carries it.
      std::string error =
          message->starts_with(kRegistrationPrefix) ? *message : std::string(kRegistrationPrefix) + *message;
      store(app, {text, false, std::move(error)});
      return;
    }
  }
  apply_hook_chords(app, text);
  store(app, {text, text.has_value(), std::nullopt});
}

Result<SelectionShortcutStatus> read_selection_shortcut_state(platform::App& app) {
  auto copy = shortcut_state(app).status.run([](SelectionShortcutStatus& s) { return s; });
  if (!copy) return fail(std::string(kPoisonedLock));
  return *copy;
}

Result<SelectionShortcutStatus> save_selection_shortcut(platform::App& app,
                                                        const std::optional<std::string>& shortcut) {
  std::optional<std::string> next;
  if (shortcut) {
    std::string trimmed = trim_white_space(*shortcut);
    if (!trimmed.empty()) next = std::move(trimmed);
  }
  LARKWELL_TRY(SelectionShortcutStatus old, read_selection_shortcut_state(app));
  if ((!old.shortcut && !next) || (old.shortcut && next && *old.shortcut == *next && old.active)) return old;

  if (next) {
    if (auto message = register_selection_shortcut(app, *next)) return fail(*message);
  }
  const bool old_registered = old.shortcut && old.active && !uses_shortcut_hooks(*old.shortcut);
  const bool next_registered = next && !uses_shortcut_hooks(*next);
  if (old_registered) {
    Status withdrawn = app.hot_keys().unregister_shortcut(to_hotkey_accelerator(*old.shortcut));
    if (!withdrawn) {
      if (next_registered) (void)app.hot_keys().unregister_shortcut(to_hotkey_accelerator(*next));
      return fail("替换旧快捷键失败：" + withdrawn.message());
    }
  }
  Status written = write_selection_shortcut_file(app, next.value_or(""));
  if (!written) {
    if (next_registered) (void)app.hot_keys().unregister_shortcut(to_hotkey_accelerator(*next));
    if (old_registered) (void)app.hot_keys().register_shortcut(to_hotkey_accelerator(*old.shortcut));
    return written.error();
  }
  apply_hook_chords(app, next);
  SelectionShortcutStatus status{next, next.has_value(), std::nullopt};
  auto stored = shortcut_state(app).status.run([&](SelectionShortcutStatus& s) { s = status; });
  if (!stored) return fail(std::string(kPoisonedLock));
  return status;
}

std::optional<std::string> toggle_shortcut_capture(platform::App& app, bool active) {
  auto saved = read_selection_shortcut_state(app);
  if (!saved) return saved.message();
  ShortcutHooks& hooks = shortcut_hooks(app);
  if (hooks.recording.load() == active) return std::nullopt;
  const bool registered = saved->shortcut && saved->active && !uses_shortcut_hooks(*saved->shortcut);
  if (active) {
    if (auto message = start_shortcut_hooks(app)) return message;
    hooks.recording.store(true);
    set_shortcut_chords(hooks, std::nullopt, std::nullopt);
    if (registered) {
      Status withdrawn = app.hot_keys().unregister_shortcut(to_hotkey_accelerator(*saved->shortcut));
      if (!withdrawn) {
        hooks.recording.store(false);
        apply_hook_chords(app, saved->shortcut);
        return "快捷键录制暂不可用：" + withdrawn.message();
      }
    }
    return std::nullopt;
  }
  hooks.recording.store(false);
  if (registered) {
    Status restored = app.hot_keys().register_shortcut(to_hotkey_accelerator(*saved->shortcut));
    if (!restored) {
      set_shortcut_chords(hooks, std::nullopt, std::nullopt);
      (void)shortcut_state(app).status.run([&](SelectionShortcutStatus& s) {
        s.active = false;
        s.error = format_registration_error(restored.message());
      });
      return "快捷键恢复失败，请重新设置";
    }
  }
  apply_hook_chords(app, saved->shortcut);
  return std::nullopt;
}

void on_hotkey_pressed(platform::App& app, const std::string& shortcut, platform::ShortcutState state) {
  if (state != platform::ShortcutState::pressed) return;
  if (exit_pending(app)) return;
  if (shortcut_hooks(app).recording.load()) return;
  request_selection_capture(app, shortcut);
}

void request_selection_capture(platform::App& app, const std::string& fallback) {
  std::string key_code = fallback;
  auto saved = shortcut_state(app).status.run([](SelectionShortcutStatus& s) { return s.shortcut; });
  if (saved && *saved) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    const std::string& text = **saved;
    for (;;) {
      std::size_t plus = text.find('+', start);
      pieces.push_back(trim_white_space(
          std::string_view(text).substr(start, plus == std::string::npos ? plus : plus - start)));
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    std::string main = pieces.back();
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      if (!is_modifier_name(*it)) {
        main = *it;
        break;
      }
    }
    std::string lower = main;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "mbutton" || lower == "mouse-middle")
      key_code = "MButton";
    else if (lower == "xbutton1" || lower == "mouse-1")
      key_code = "XButton1";
    else if (lower == "xbutton2" || lower == "mouse-2")
      key_code = "XButton2";
    else if (lower == "altright" || lower == "right_alt")
      key_code = "right_alt";
    else
      key_code = key_code_name(lower);
  }
  platform::Json target_window = nullptr, target_pid = nullptr;
  if (auto front = app.desktop_input().foreground(); front && front->window != 0 && front->pid != 0) {
    target_window = std::to_string(static_cast<std::int64_t>(front->window));
    target_pid = front->pid;
  }
  (void)app.emit(kSelectionShortcutRequestEvent, platform::Json{{"keyCode", key_code},
                                                                {"targetWindow", target_window},
                                                                {"targetProcessId", target_pid}});
}

void larkwell_selection_shortcut_get(platform::InvokeRequest& request) {
  answer(request, read_selection_shortcut_state(*request.app), [](const SelectionShortcutStatus& s) {
    return platform::JsonText{encode_selection_shortcut_status(s)};
  });
}

void larkwell_selection_shortcut_set(platform::InvokeRequest& request) {
  LARKWELL_ARG(std::optional<std::string> shortcut, ArgReader(request).optional_text("shortcut"));
  run_command_job(request, [shortcut = std::move(shortcut)](platform::InvokeRequest& r) {
    answer(r, save_selection_shortcut(*r.app, shortcut), [](const SelectionShortcutStatus& s) {
      return platform::JsonText{encode_selection_shortcut_status(s)};
    });
  });
}

void larkwell_selection_shortcut_capture_set(platform::InvokeRequest& request) {
  LARKWELL_ARG(bool active, ArgReader(request).boolean("active"));
  run_command_job(request, [active](platform::InvokeRequest& r) {
    if (auto message = toggle_shortcut_capture(*r.app, active)) return (void)r.resolver.reject(*message);
    r.resolver.resolve(nullptr);
  });
}

}  // namespace larkwell::capture
