#pragma once
// File and message dialogs of GTK. Each call hands the dialog to the GTK main loop (the window
// thread) and waits for the user's answer, so it must come from another thread.

#include "platform/services.h"

namespace larkwell::platform::linux_desktop {

class GtkDialogs final : public Dialogs {
 public:
  std::optional<std::filesystem::path> pick_folder(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> pick_file(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> save_file(const FileDialogOptions& options) override;
  void message(const MessageOptions& options) override;
  bool confirm(const MessageOptions& options) override;
};

// "*.zip" that also matches "A.ZIP": GTK's patterns are case-sensitive.
std::string case_insensitive_pattern(const std::string& extension);

}  // namespace larkwell::platform::linux_desktop
