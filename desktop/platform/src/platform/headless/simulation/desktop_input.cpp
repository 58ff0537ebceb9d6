// The desktop outside the program: POST /host/shortcut {"accelerator"} presses a registered global
// shortcut (and lets it go); PUT /host/foreground {"app","pid","title","selection",["window"]} puts
// a program in front with that text selected in it, and {} leaves no window in front; with
// "copies" the program puts that text on the clipboard when it gets Ctrl+C, and "class" is its
// window class. PUT /host/presence {"away","screenSaver"} says whether the person has left the
// machine (no input for a while) and whether the screen saver is on; a member left out keeps its
// value.
#include <httplib.h>

#include "platform/headless/headless_app.h"
#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

void install_desktop_input_simulation(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Post("/host/shortcut", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto accelerator = body->find("accelerator");
    if (accelerator == body->end() || !accelerator->is_string()) {
      return send_error(res, 400, "accelerator must be a text");
    }
    if (!app.in_memory_hot_keys().press(accelerator->get<std::string>())) {
      return send_error(res, 404, "no such shortcut is registered");
    }
    send_json(res, 200, nullptr);
  });

  routes.server.Put("/host/presence", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    Presence presence = app.simulated_desktop_input().presence();
    for (const auto& [key, value] : body->items()) {
      if (!value.is_boolean()) return send_error(res, 400, "away and screenSaver must be booleans");
      if (key == "away")
        presence.away = value.get<bool>();
      else if (key == "screenSaver")
        presence.screen_saver = value.get<bool>();
      else
        return send_error(res, 400, "presence members are away and screenSaver; bad " + key);
    }
    app.simulated_desktop_input().set_presence(presence);
    send_json(res, 200, nullptr);
  });

  routes.server.Put("/host/foreground", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    if (body->empty()) {
      app.simulated_desktop_input().set_front(std::nullopt);
      return send_json(res, 200, nullptr);
    }
    SimulatedDesktopInput::Front front;
    for (const auto& [key, value] : body->items()) {
      if (key == "app" && value.is_string())
        front.window.app = value.get<std::string>();
      else if (key == "title" && value.is_string())
        front.window.title = value.get<std::string>();
      else if (key == "selection" && value.is_string())
        front.selection = value.get<std::string>();
      else if (key == "copies" && value.is_string())
        front.copies = value.get<std::string>();
      else if (key == "class" && value.is_string())
        front.window.window_class = value.get<std::string>();
      else if (key == "pid" && value.is_number_unsigned() && value.get<std::uint64_t>() <= 0x7fffffff) {
        front.window.pid = static_cast<pid_t>(value.get<std::uint64_t>());
      } else if (key == "window" && value.is_number_unsigned() && value.get<std::uint64_t>() > 0) {
        front.window.window = value.get<std::uint64_t>();
      } else {
        return send_error(
            res, 400,
            "foreground members are app, pid, title, selection, copies, class and window; bad " + key);
      }
    }
    if (front.window.window == 0) front.window.window = 0x400001;
    app.simulated_desktop_input().set_front(std::move(front));
    send_json(res, 200, nullptr);
  });
}

}  // namespace larkwell::platform
