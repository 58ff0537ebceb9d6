#pragma once
// The capture shortcut's record and its watcher: the saved shortcut in `selection-shortcut.txt`,
// registered at set-up with the hot-key service or watched by the program's own input hooks,
// replaced, withdrawn while the settings page records another and put back afterwards; every press
// becomes `larkwell-selection-shortcut-request` naming the shortcut's main key and the window in front.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/app.h"

namespace larkwell::capture {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

}  // namespace larkwell::capture

namespace larkwell {
struct SelectionShortcutStatus;  // records/status_answers.h
}

namespace larkwell::capture {

// The setting file, or "快捷键设置目录不可用：…".
Result<std::filesystem::path> selection_shortcut_file_path(platform::App& app);
// The saved shortcut (none when the file is missing, empty or white space), or the read's message.
Result<std::optional<std::string>> read_selection_shortcut_file(platform::App& app);
// Replaces the file's content with the text (empty: cleared), by a sibling and a move.
Status write_selection_shortcut_file(platform::App& app, const std::string& text);

// Starts the watcher of the text; nothing, or the user message. The chords stay as they were.
std::optional<std::string> register_selection_shortcut(platform::App& app, const std::string& text);
void apply_hook_chords(platform::App& app, const std::optional<std::string>& text);
std::string format_registration_error(const std::string& service_error);

// Set-up: creates the state and registers the saved shortcut; a failure lands in the state's error.
void register_saved_selection_shortcut(platform::App& app);

Result<SelectionShortcutStatus> read_selection_shortcut_state(platform::App& app);
Result<SelectionShortcutStatus> save_selection_shortcut(platform::App& app,
                                                        const std::optional<std::string>& shortcut);
// Nothing, or the user message.
std::optional<std::string> toggle_shortcut_capture(platform::App& app, bool active);

// The hot-key service's handler.
void on_hotkey_pressed(platform::App& app, const std::string& shortcut, platform::ShortcutState state);
// Emits the capture request; `fallback` is the key code when no shortcut is saved.
void request_selection_capture(platform::App& app, const std::string& fallback);

// The commands.
void larkwell_selection_shortcut_get(platform::InvokeRequest& request);
void larkwell_selection_shortcut_set(platform::InvokeRequest& request);
void larkwell_selection_shortcut_capture_set(platform::InvokeRequest& request);

}  // namespace larkwell::capture
