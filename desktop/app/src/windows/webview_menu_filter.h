#pragma once
// The web engine's own right-click menu in the program's windows: in the main window only the
// editing commands where they make sense; in the floating ball and the context-menu window none.

#include "platform/app.h"

namespace larkwell {

// Once at set-up, after the windows exist; a window that is missing is skipped.
void install_webview_menu_filter(platform::App& app);

}  // namespace larkwell
