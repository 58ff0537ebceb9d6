// The notifications shown, oldest first, and the user's press on one of their buttons.
#include <httplib.h>

#include "platform/headless/headless_app.h"
#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

void install_notification_simulation(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Get("/host/notifications", [&app](const httplib::Request&, httplib::Response& res) {
    Json list = Json::array();
    for (const auto& shown : app.recorded_notifications().shown()) {
      Json actions = Json::array();
      for (const auto& a : shown.notification.actions) actions.push_back({{"id", a.id}, {"label", a.label}});
      list.push_back({{"id", shown.id},
                      {"title", shown.notification.title},
                      {"body", shown.notification.body},
                      {"actions", actions},
                      {"open", shown.open}});
    }
    send_json(res, 200, list);
  });

  routes.server.Post("/host/notification", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    if (!(*body)["id"].is_number_unsigned() || !(*body)["action"].is_string()) {
      return send_error(res, 400, "id must be a notification id and action a text");
    }
    if (!app.recorded_notifications().press((*body)["id"].get<std::uint32_t>(),
                                            (*body)["action"].get<std::string>())) {
      return send_error(res, 404, "no such notification");
    }
    send_json(res, 200, nullptr);
  });
}

}  // namespace larkwell::platform
