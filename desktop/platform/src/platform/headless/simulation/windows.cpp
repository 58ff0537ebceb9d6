// The windows as records, and the user's close and move, which go through the window thread as
// a window system's do; each answers once what it set off has been handled.
#include <httplib.h>

#include <cmath>

#include "platform/headless/headless_app.h"
#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

void install_window_simulation(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Get("/host/windows", [&app](const httplib::Request&, httplib::Response& res) {
    Json list = Json::array();
    for (auto& w : app.windows()) list.push_back(static_cast<HeadlessWindow&>(*w).snapshot_json());
    send_json(res, 200, list);
  });

  routes.server.Post("/host/close", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto w = window_named(app, *body, res);
    if (!w) return;
    bool ran = app.run_on_window_thread([w] { (void)w->close(); }) && app.settle();
    if (!ran) return send_error(res, 503, "the application is ending");
    send_json(res, 200, nullptr);
  });

  routes.server.Post("/host/move", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto w = window_named(app, *body, res);
    if (!w) return;
    if (!(*body)["x"].is_number() || !(*body)["y"].is_number())
      return send_error(res, 400, "x and y must be numbers");
    PhysicalPosition p{static_cast<std::int32_t>(std::lround((*body)["x"].get<double>())),
                       static_cast<std::int32_t>(std::lround((*body)["y"].get<double>()))};
    auto moved = app.run_on_window_thread([w, p] { return w->set_position(p); });
    if (!moved || !app.settle()) return send_error(res, 503, "the application is ending");
    if (!*moved) return send_error(res, 422, moved->message());
    send_json(res, 200, nullptr);
  });
}

}  // namespace larkwell::platform
