#pragma once
// File and message dialogs of GTK. Each call hands the dialog to the thread that runs GTK (the
// window thread) and waits there for the user's answer; a call that cannot be handed over is
// answered as cancelled.

#include "platform/linux/gio_loop.h"
#include "platform/services.h"

namespace larkwell::platform::linux_desktop {

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkThread gtk_thread = default_gtk_thread()) : gtk_thread_(std::move(gtk_thread)) {}

  std::optional<std::filesystem::path> pick_folder(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> pick_file(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> save_file(const FileDialogOptions& options) override;
  void message(const MessageOptions& options) override;
  bool confirm(const MessageOptions& options) override;

 private:
  GtkThread gtk_thread_;
};

// "*.zip" that also matches "A.ZIP": GTK's patterns are case-sensitive.
std::string case_insensitive_pattern(const std::string& extension);

}  // namespace larkwell::platform::linux_desktop
