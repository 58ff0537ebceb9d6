#pragma once
// Copying what is selected in the program in front when the capture shortcut was pressed. Its
// primary selection is read first, which leaves the clipboard alone; only when it holds no text is
// the clipboard borrowed: saved, Ctrl+C typed into the program (never into a terminal, where
// Ctrl+C interrupts the running job), the new content read and the saved clipboard put back.
// Whenever another program writes to the clipboard meanwhile, its content is kept.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "capture_shortcut/clipboard_snapshot.h"
#include "platform/app.h"
#include "recognition/clipboard_capture.h"

namespace larkwell::capture {

// The shortcut's own key, as the wait for its release tests it: the key code that names it and
// its X key symbol (0 for a mouse button, which the wait cannot see).
struct TriggerKey {
  std::uint16_t code = 0;
  std::uint32_t keysym = 0;
  bool operator==(const TriggerKey&) const = default;
};

// The trigger key that a shortcut key's name stands for; nothing when it is none.
std::optional<TriggerKey> parse_trigger_key(std::string_view name);

// Whether the window belongs to a terminal, by its class or its program's file name.
bool is_terminal_window(const platform::ForegroundWindow& window);

struct CopiedSelection {
  ClipboardCapture capture;
  // Absent when the user's clipboard was put back or nothing had to be.
  std::optional<std::string> restore_notice;
};

// The three texts of a failed copy: as such, when putting the clipboard back failed, and when
// another program wrote to it before the restore.
struct SettleMessages {
  std::string_view base;
  std::string_view failed;
  std::string_view changed;
};

// After a failed copy: `now` is the change count read then, `before` the one before the copy.
// Consumes the snapshot, restoring it only when the clipboard changed and its owner is the target.
std::string settle_clipboard(std::uint64_t now, std::uint64_t before, bool owned_by_target,
                             std::optional<ClipboardSnapshot> snapshot,
                             const std::function<ClipboardRestoreOutcome(ClipboardSnapshot)>& restore,
                             const SettleMessages& messages);

// The selection of the target, or the user message.
Result<CopiedSelection> copy_foreground_selection(platform::App& app, const std::string& trigger_key,
                                                  std::uint64_t target_window, pid_t target_process);

}  // namespace larkwell::capture
