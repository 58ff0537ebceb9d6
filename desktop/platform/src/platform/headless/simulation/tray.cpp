// The tray icon, and the user's clicks on it, delivered on the window thread as a desktop tray
// delivers them.
#include <httplib.h>

#include <cmath>
#include <map>

#include "platform/headless/headless_app.h"
#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

void install_tray_simulation(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Get("/host/tray", [&app](const httplib::Request&, httplib::Response& res) {
    auto icon = app.recorded_tray().icon();
    if (!icon) return send_json(res, 200, nullptr);
    Json menu = Json::array();
    for (const TrayMenuItem& item : app.recorded_tray().menu())
      menu.push_back({{"id", item.id}, {"label", item.label}});
    send_json(res, 200,
              {{"tooltip", icon->tooltip},
               {"icon", {{"width", icon->width}, {"height", icon->height}}},
               {"menu", menu}});
  });

  routes.server.Post("/host/tray", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    static const std::map<std::string, TrayEventKind> kinds = {
        {"left-down", TrayEventKind::left_down},
        {"left-up", TrayEventKind::left_up},
        {"double-click", TrayEventKind::left_double_click},
        {"right-down", TrayEventKind::right_down},
        {"right-up", TrayEventKind::right_up},
        {"enter", TrayEventKind::enter},
        {"leave", TrayEventKind::leave},
        {"menu-item", TrayEventKind::menu_item}};
    auto kind = (*body)["event"].is_string() ? kinds.find((*body)["event"].get<std::string>()) : kinds.end();
    if (kind == kinds.end()) return send_error(res, 400, "unknown tray event");
    TrayEvent event;
    event.kind = kind->second;
    if ((*body)["item"].is_string()) event.item = (*body)["item"].get<std::string>();
    if ((*body)["x"].is_number() && (*body)["y"].is_number()) {
      event.pointer = {static_cast<std::int32_t>(std::lround((*body)["x"].get<double>())),
                       static_cast<std::int32_t>(std::lround((*body)["y"].get<double>()))};
    }
    std::optional<bool> fired =
        app.run_on_window_thread([&app, event] { return app.recorded_tray().fire(event); });
    if (!fired || !app.settle()) return send_error(res, 503, "the application is ending");
    if (!*fired) return send_error(res, 404, "no tray icon");
    send_json(res, 200, nullptr);
  });
}

}  // namespace larkwell::platform
