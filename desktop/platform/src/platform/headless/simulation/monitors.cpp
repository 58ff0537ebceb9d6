// The desktop's monitors and its pointer, as a test sets them: monitors in physical pixels with
// their work areas and scales, and where the pointer is with whether its primary button is held.
#include <httplib.h>

#include <cmath>
#include <limits>

#include "platform/headless/headless_app.h"
#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

namespace {

std::optional<std::int32_t> coordinate(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || d < std::numeric_limits<std::int32_t>::min() ||
      d > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(std::lround(d));
}

std::optional<std::uint32_t> length(const Json& v) {
  auto c = coordinate(v);
  if (!c || *c < 0) return std::nullopt;
  return static_cast<std::uint32_t>(*c);
}

std::optional<Rect> rect(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto x = coordinate(v.value("x", Json())), y = coordinate(v.value("y", Json()));
  auto w = length(v.value("width", Json())), h = length(v.value("height", Json()));
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect{{*x, *y}, {*w, *h}};
}

}  // namespace

void install_monitor_simulation(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Put("/host/monitors", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    const Json& list = body->value("monitors", Json());
    if (!list.is_array() || list.empty())
      return send_error(res, 400, "monitors must be a list of at least one");
    std::vector<Monitor> monitors;
    bool any_primary = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Json& m = list[i];
      auto area = rect(m);
      if (!area) return send_error(res, 400, "a monitor needs x, y, width and height");
      Monitor monitor;
      monitor.name = "headless-" + std::to_string(i);
      monitor.area = *area;
      monitor.work_area = *area;
      if (m.contains("workArea")) {
        auto work = rect(m["workArea"]);
        if (!work) return send_error(res, 400, "workArea needs x, y, width and height");
        monitor.work_area = *work;
      }
      const Json& scale = m.value("scale", Json(1.0));
      if (!scale.is_number() || !std::isfinite(scale.get<double>()) || !(scale.get<double>() > 0)) {
        return send_error(res, 400, "scale must be a number above 0");
      }
      monitor.scale_factor = scale.get<double>();
      monitor.primary = m.value("primary", false) == true;
      any_primary = any_primary || monitor.primary;
      monitors.push_back(std::move(monitor));
    }
    if (!any_primary) monitors.front().primary = true;
    app.set_monitors(std::move(monitors));
    if (!app.settle()) return send_error(res, 503, "the application is ending");
    send_json(res, 200, nullptr);
  });

  routes.server.Put("/host/cursor", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto x = coordinate(body->value("x", Json())), y = coordinate(body->value("y", Json()));
    if (!x || !y) return send_error(res, 400, "x and y must be numbers");
    const Json& down = body->value("primaryDown", Json(false));
    const Json& control = body->value("controlDown", Json(false));
    if (!down.is_boolean() || !control.is_boolean()) {
      return send_error(res, 400, "primaryDown and controlDown must be booleans");
    }
    app.set_pointer({*x, *y}, down.get<bool>(), control.get<bool>());
    send_json(res, 200, nullptr);
  });
}

}  // namespace larkwell::platform
