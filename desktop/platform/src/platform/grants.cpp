#include "platform/grants.h"

#include <algorithm>

namespace larkwell::platform {

std::vector<std::string> core_default_operations() {
  return {
      // application information
      "app.name",
      "app.version",
      "app.identifier",
      "app.framework_version",
      "app.bundle_type",
      "app.register_listener",
      "app.remove_listener",
      // events
      "event.listen",
      "event.unlisten",
      "event.emit",
      "event.emit_to",
      // images, menus, paths, resources, tray
      "image.new",
      "image.from_bytes",
      "image.from_path",
      "image.rgba",
      "image.size",
      "menu.new",
      "menu.append",
      "menu.popup",
      "menu.remove",
      "path.join",
      "path.resolve",
      "path.basename",
      "path.dirname",
      "path.extname",
      "path.normalize",
      "path.is_absolute",
      "path.resolve_directory",
      "resources.close",
      "tray.new",
      "tray.set_icon",
      "tray.set_tooltip",
      "tray.set_menu",
      "tray.set_visible",
      // web view reads
      "webview.position",
      "webview.size",
      "webview.list",
      "webview.internal_toggle_devtools",
      // read-only window queries
      "window.outer_position",
      "window.inner_position",
      "window.inner_size",
      "window.outer_size",
      "window.scale_factor",
      "window.available_monitors",
      "window.current_monitor",
      "window.primary_monitor",
      "window.cursor_position",
      "window.title",
      "window.theme",
      "window.is_maximized",
      "window.is_minimized",
      "window.is_focused",
      "window.is_visible",
      "window.is_fullscreen",
      "window.is_decorated",
      "window.is_resizable",
      "window.is_maximizable",
      "window.is_minimizable",
      "window.is_closable",
      "window.is_always_on_top",
      "window.internal_toggle_maximize",
  };
}

bool grants_allow(const std::vector<Grant>& grants, std::string_view window, std::string_view operation) {
  return std::any_of(grants.begin(), grants.end(), [&](const Grant& g) {
    return std::find(g.windows.begin(), g.windows.end(), window) != g.windows.end() &&
           std::find(g.operations.begin(), g.operations.end(), operation) != g.operations.end();
  });
}

}  // namespace larkwell::platform
