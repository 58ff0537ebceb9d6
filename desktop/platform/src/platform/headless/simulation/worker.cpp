// The selection worker: the control lines the application wrote to it, and an event line handed to
// the application as if the worker had written it.
#include <httplib.h>

#include "platform/headless/headless_app.h"
#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

void install_worker_simulation(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Get("/host/worker", [&app](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, app.simulated_worker().state());
  });

  routes.server.Post("/host/worker-event", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto line = body->find("line");
    if (line == body->end() || !line->is_string()) return send_error(res, 400, "line must be a string");
    if (!app.simulated_worker().deliver(line->get<std::string>()))
      return send_error(res, 404, "no selection worker runs");
    send_json(res, 200, nullptr);
  });
}

}  // namespace larkwell::platform
