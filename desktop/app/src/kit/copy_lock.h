#pragma once
// One borrowing of the clipboard at a time across the application and the selection worker's
// component: a lock on a file of the private runtime folder, tried without waiting.

#include <filesystem>
#include <utility>

#include "base/fs.h"
#include "base/result.h"

namespace larkwell::selection {

inline constexpr const char* kCopyLockName = "Larkwell.SelectionCopy.v1.lock";

// Held while it lives. The thread that holds the lock may take it again (each guard then releases
// one hold), as a kernel mutex lets its owner; any other taker is turned away at once.
class SelectionCopyGuard {
 public:
  SelectionCopyGuard(SelectionCopyGuard&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  SelectionCopyGuard& operator=(SelectionCopyGuard&&) = delete;
  ~SelectionCopyGuard();

 private:
  friend Result<SelectionCopyGuard> acquire_selection_copy_lock(const std::filesystem::path& runtime_folder);
  SelectionCopyGuard() : held_(true) {}
  bool held_;
};

// "选文复制暂不可用" when the lock file cannot be opened, "正在获取选中文字，请稍后再试" when another
// borrowing holds it.
Result<SelectionCopyGuard> acquire_selection_copy_lock(const std::filesystem::path& runtime_folder);
// The same in this program's private runtime folder.
Result<SelectionCopyGuard> acquire_selection_copy_mutex();

}  // namespace larkwell::selection
