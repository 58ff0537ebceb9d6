#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

void install_simulation(Routes& routes) {
  install_window_simulation(routes);
  install_notification_simulation(routes);
  install_tray_simulation(routes);
  install_opener_simulation(routes);
  install_clipboard_simulation(routes);
  install_dialog_simulation(routes);
  install_monitor_simulation(routes);
  install_drop_simulation(routes);
  install_worker_simulation(routes);
  install_desktop_input_simulation(routes);
}

}  // namespace larkwell::platform
