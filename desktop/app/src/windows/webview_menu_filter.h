#pragma once
// The web engine's own right-click menu in one of the program's windows: the set-up gives each
// window its policy (in the main window only the editing commands where they make sense; in the
// floating ball and the context-menu window none).

#include "platform/app.h"
#include "platform/window.h"

namespace larkwell {

// Once at set-up, after the window exists; a window that is missing is skipped, and a failure
// reaches the windows as `larkwell-system-error`.
void set_webview_menu_policy(platform::App& app, const char* label, platform::ContextMenuPolicy policy);

}  // namespace larkwell
