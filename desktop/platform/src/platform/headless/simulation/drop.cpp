// Files dragged over a window and dropped on it, at a point of its content area (physical pixels),
// delivered as the window system's drag and drop notifications are: a drop is its `drop` phase,
// then the files. Each is answered once it has been handled.
#include <httplib.h>

#include <cmath>

#include "platform/headless/headless_app.h"
#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

void install_drop_simulation(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Post("/host/drop", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto w = window_named(app, *body, res);
    if (!w) return;
    if (!(*body)["x"].is_number() || !(*body)["y"].is_number())
      return send_error(res, 400, "x and y must be numbers");
    const Json& paths = body->value("paths", Json());
    if (!paths.is_array()) return send_error(res, 400, "paths must be a list of texts");
    WindowEvent event(WindowEventKind::file_drop);
    for (const Json& p : paths) {
      if (!p.is_string()) return send_error(res, 400, "paths must be a list of texts");
      event.paths.push_back(p.get<std::string>());
    }
    event.position = {static_cast<std::int32_t>(std::lround((*body)["x"].get<double>())),
                      static_cast<std::int32_t>(std::lround((*body)["y"].get<double>()))};
    WindowEvent dropped(WindowEventKind::file_drag);
    dropped.drag_phase = DragPhase::drop;
    app.raise(std::static_pointer_cast<HeadlessWindow>(w), dropped);
    app.raise(std::static_pointer_cast<HeadlessWindow>(w), event);
    if (!app.settle()) return send_error(res, 503, "the application is ending");
    send_json(res, 200, nullptr);
  });
  routes.server.Post("/host/drag", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto w = window_named(app, *body, res);
    if (!w) return;
    const std::string phase = body->value("phase", std::string());
    WindowEvent event(WindowEventKind::file_drag);
    if (phase == "enter")
      event.drag_phase = DragPhase::enter;
    else if (phase == "over")
      event.drag_phase = DragPhase::over;
    else if (phase == "leave")
      event.drag_phase = DragPhase::leave;
    else
      return send_error(res, 400, "phase must be enter, over or leave");
    app.raise(std::static_pointer_cast<HeadlessWindow>(w), event);
    if (!app.settle()) return send_error(res, 503, "the application is ending");
    send_json(res, 200, nullptr);
  });
}

}  // namespace larkwell::platform
