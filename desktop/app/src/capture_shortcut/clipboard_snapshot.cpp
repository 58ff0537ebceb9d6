#include "capture_shortcut/clipboard_snapshot.h"

#include <cerrno>

namespace larkwell::capture {

Status check_clipboard_restore_window(platform::App& app) {
  if (!app.window("main")) return fail("剪贴板恢复窗口不可用");
  return {};
}

Result<ClipboardSnapshot> snapshot_clipboard(platform::App& app, std::uint64_t expected) {
  if (auto window = check_clipboard_restore_window(app); !window) return std::move(window).error();
  platform::Clipboard& clipboard = app.clipboard();
  if (clipboard.change_count() != expected) return fail("clipboard changed before snapshot");
  auto names = clipboard.formats();
  if (names.outcome != platform::ClipboardOutcome::value) return fail("clipboard formats unavailable");
  ClipboardSnapshot snapshot;
  std::uint64_t total = 0;
  for (const std::string& name : names.value) {
    const std::uint64_t remaining = total >= kClipboardSnapshotBudget ? 0 : kClipboardSnapshotBudget - total;
    auto data = clipboard.read_format(name, static_cast<std::size_t>(remaining));
    if (data.outcome == platform::ClipboardOutcome::failed && data.error == EFBIG) {
      return fail("clipboard data exceeds snapshot limit: " + name);
    }
    if (data.outcome != platform::ClipboardOutcome::value) return fail("clipboard data unavailable: " + name);
    // A format may be empty: the owner answered with no bytes, which is content all the same.
    if (data.value.size() > remaining) return fail("clipboard data exceeds snapshot limit: " + name);
    total += data.value.size();
    snapshot.formats.push_back({name, std::move(data.value)});
  }
  if (clipboard.change_count() != expected) return fail("clipboard changed during snapshot");
  return snapshot;
}

ClipboardRestoreOutcome restore_clipboard(platform::App& app, ClipboardSnapshot snapshot,
                                          std::uint64_t expected) {
  if (!check_clipboard_restore_window(app)) return ClipboardRestoreOutcome::Failed;
  platform::Clipboard& clipboard = app.clipboard();
  if (clipboard.change_count() != expected) return ClipboardRestoreOutcome::Changed;
  if (!clipboard.write_formats(std::move(snapshot.formats))) return ClipboardRestoreOutcome::Failed;
  return ClipboardRestoreOutcome::Restored;
}

}  // namespace larkwell::capture
