#pragma once
// A private copy of the whole clipboard, taken before the selection copy borrows the clipboard
// and put back afterwards unless another program has written to it in the meantime. The copy is
// all or nothing within its budget; its failure texts are internal and never shown.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/app.h"

namespace larkwell::capture {

// The most bytes that all formats of one snapshot may hold together.
inline constexpr std::uint64_t kClipboardSnapshotBudget = 0x2000000;

// Every format on offer, in the owner's order.
struct ClipboardSnapshot {
  std::vector<platform::ClipboardFormat> formats;
};

enum class ClipboardRestoreOutcome {
  Restored,  // every format was put back
  Changed,   // another program wrote to the clipboard meanwhile; its content stays
  Failed,
};

// The program's main window, with which the restored content is owned: "剪贴板恢复窗口不可用"
// when it is gone.
Status check_clipboard_restore_window(platform::App& app);

// `expected`: the clipboard's change count that the caller read just before.
Result<ClipboardSnapshot> snapshot_clipboard(platform::App& app, std::uint64_t expected);

// `expected`: the change count after the caller's own copy changed the clipboard.
ClipboardRestoreOutcome restore_clipboard(platform::App& app, ClipboardSnapshot snapshot,
                                          std::uint64_t expected);

}  // namespace larkwell::capture
