// The addresses and files the program asked the desktop to open or reveal, oldest first.
#include <httplib.h>

#include "platform/headless/headless_app.h"
#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

void install_opener_simulation(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Get("/host/opened", [&app](const httplib::Request&, httplib::Response& res) {
    Json list = Json::array();
    for (const auto& o : app.recorded_opener().opened())
      list.push_back({{"kind", o.kind}, {"target", o.target}});
    send_json(res, 200, list);
  });
}

}  // namespace larkwell::platform
