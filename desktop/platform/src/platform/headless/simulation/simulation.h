#pragma once
// The simulation routes, through which tests play the user and the desktop. One file per desktop
// facility, each installing its routes; a new facility is a new file here and one line in
// install_simulation (simulation.cpp).

#include "platform/headless/routes.h"

namespace larkwell::platform {

// windows.cpp: GET /host/windows, POST /host/close {"window"}, POST /host/move {"window","x","y"}.
void install_window_simulation(Routes& routes);
// notifications.cpp: GET /host/notifications, POST /host/notification {"id","action"}.
void install_notification_simulation(Routes& routes);
// tray.cpp: GET /host/tray, POST /host/tray {"event",["x","y"]}.
void install_tray_simulation(Routes& routes);
// opener.cpp: GET /host/opened.
void install_opener_simulation(Routes& routes);
// clipboard.cpp: PUT /host/clipboard.
void install_clipboard_simulation(Routes& routes);
// dialogs.cpp: GET /host/dialogs, POST /host/dialog-answers {"answers":[...]}.
void install_dialog_simulation(Routes& routes);
// monitors.cpp: PUT /host/monitors {"monitors":[{"x","y","width","height","scale","workArea","primary"}]},
// PUT /host/cursor {"x","y",["primaryDown","controlDown"]}.
void install_monitor_simulation(Routes& routes);
// drop.cpp: POST /host/drop {"window","x","y","paths"}.
void install_drop_simulation(Routes& routes);
// worker.cpp: GET /host/worker, POST /host/worker-event {"line"}.
void install_worker_simulation(Routes& routes);
// desktop_input.cpp: POST /host/shortcut {"accelerator"}, PUT /host/foreground
// {"app","pid","title","selection",["window"]}, PUT /host/presence {["away","screenSaver"]}.
void install_desktop_input_simulation(Routes& routes);

}  // namespace larkwell::platform
