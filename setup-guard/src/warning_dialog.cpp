#include "warning_dialog.h"

#include <gtk/gtk.h>

#include <string>

#include "base/log.h"
#include "guard/preflight.h"
#include "platform/linux/dialogs.h"

namespace larkwell::guard {

void show_warning(const std::string& text) {
  if (gtk_init_check(nullptr, nullptr)) {
    platform::linux_desktop::GtkDialogs().message(
        {std::string(kWarningTitle), text, platform::MessageLevel::warning});
    return;
  }
  log_warning(std::string(kWarningTitle) + ": " + text);
}

}  // namespace larkwell::guard
