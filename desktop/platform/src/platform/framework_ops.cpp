#include "platform/framework_ops.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "json/command_args.h"
#include "json/complaint.h"
#include "json/read.h"
#include "platform/app.h"
#include "platform/grants.h"

namespace larkwell::platform {
namespace {

// An operation's arguments, read as a command's are: by key, with the framework's complaints.
struct OpArgs {
  std::string_view command;
  const Args& args;

  template <class Read>
  auto get(std::string_view key, Read&& read) const {
    return json::read_arg(args, command, key, std::forward<Read>(read));
  }
  Json any(const char* key) const {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? Json(nullptr) : Json(*it);
  }
};

Json position_json(PhysicalPosition p, double scale) { return {{"x", p.x / scale}, {"y", p.y / scale}}; }
Json logical_size_json(PhysicalSize s, double scale) {
  return {{"width", s.width / scale}, {"height", s.height / scale}};
}
Json monitor_json(const Monitor& m) {
  const double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
  return {{"name", m.name},
          {"position", position_json(m.area.position, s)},
          {"size", logical_size_json(m.area.size, s)},
          {"workArea",
           {{"position", position_json(m.work_area.position, s)},
            {"size", logical_size_json(m.work_area.size, s)}}},
          {"scaleFactor", m.scale_factor}};
}

std::uint32_t to_physical_length(double logical, double scale) {
  double v = std::round(logical * scale);
  if (!(v >= 0)) return 0;
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}
std::int32_t to_physical_coordinate(double logical, double scale) {
  double v = std::round(logical * scale);
  if (!(v == v)) return 0;
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

InvokeAnswer ok(Json v = nullptr) { return {InvokeAnswer::Kind::ok, std::move(v), std::nullopt}; }
InvokeAnswer error(std::string text) {
  return {InvokeAnswer::Kind::error, Json(std::move(text)), std::nullopt};
}
InvokeAnswer from(const Status& s) { return s ? ok() : error(s.message()); }
template <class T, class F>
InvokeAnswer from(const Result<T>& r, F to_json) {
  return r ? ok(to_json(*r)) : error(r.message());
}

double scale_of(Window& w) {
  auto s = w.scale_factor();
  return s && *s > 0 ? *s : 1.0;
}

// The longest side an X window may have; a length beyond it would be cut to 16 bits on the way to
// the window system, and stored as a nonsense size here.
constexpr double kMaxWindowLength = 32767;

// "width" and "height" in logical pixels, each a window length at the window's scale `s`: from 0
// to kMaxWindowLength physical pixels.
Result<PhysicalSize> size_of(const OpArgs& a, double s) {
  auto length = [s](const json::Value& v) -> Result<double> {
    LARKWELL_TRY(double logical, json::read_f64(v));
    if (!(logical >= 0) || std::round(logical * s) > kMaxWindowLength)
      return fail(json::invalid_value(v, "a window length of 0 to 32767 pixels"));
    return logical;
  };
  LARKWELL_TRY(double width, a.get("width", length));
  LARKWELL_TRY(double height, a.get("height", length));
  return PhysicalSize{to_physical_length(width, s), to_physical_length(height, s)};
}

// "size": null for none, else {"width","height"} read as an argument object of its own.
Result<std::optional<PhysicalSize>> optional_size_of(const OpArgs& a, std::string_view command, Window& w) {
  Args size = a.any("size");
  if (size.is_null()) return std::optional<PhysicalSize>();
  LARKWELL_TRY(PhysicalSize physical, size_of(OpArgs{command, size}, scale_of(w)));
  return std::optional<PhysicalSize>(physical);
}

using WindowOp = std::function<InvokeAnswer(Window&, const OpArgs&)>;

const std::map<std::string, WindowOp, std::less<>>& window_ops() {
  static const std::map<std::string, WindowOp, std::less<>> ops = {
      {"window.show", [](Window& w, const OpArgs&) { return from(w.show()); }},
      {"window.hide", [](Window& w, const OpArgs&) { return from(w.hide()); }},
      {"window.close", [](Window& w, const OpArgs&) { return from(w.close()); }},
      {"window.minimize", [](Window& w, const OpArgs&) { return from(w.minimize()); }},
      {"window.unminimize", [](Window& w, const OpArgs&) { return from(w.unminimize()); }},
      {"window.maximize", [](Window& w, const OpArgs&) { return from(w.maximize()); }},
      {"window.unmaximize", [](Window& w, const OpArgs&) { return from(w.unmaximize()); }},
      {"window.toggle_maximize", [](Window& w, const OpArgs&) { return from(w.toggle_maximize()); }},
      {"window.internal_toggle_maximize", [](Window& w, const OpArgs&) { return from(w.toggle_maximize()); }},
      {"window.set_focus", [](Window& w, const OpArgs&) { return from(w.set_focus()); }},
      {"window.start_dragging", [](Window& w, const OpArgs&) { return from(w.start_dragging()); }},
      {"window.renew_paint", [](Window& w, const OpArgs&) { return from(w.renew_paint()); }},
      {"window.is_visible",
       [](Window& w, const OpArgs&) { return from(w.is_visible(), [](bool b) { return Json(b); }); }},
      {"window.is_minimized",
       [](Window& w, const OpArgs&) { return from(w.is_minimized(), [](bool b) { return Json(b); }); }},
      {"window.is_maximized",
       [](Window& w, const OpArgs&) { return from(w.is_maximized(), [](bool b) { return Json(b); }); }},
      {"window.is_focused",
       [](Window& w, const OpArgs&) { return from(w.is_focused(), [](bool b) { return Json(b); }); }},
      {"window.is_always_on_top",
       [](Window& w, const OpArgs&) { return from(w.is_always_on_top(), [](bool b) { return Json(b); }); }},
      {"window.title",
       [](Window& w, const OpArgs&) {
         return from(w.title(), [](const std::string& t) { return Json(t); });
       }},
      {"window.scale_factor",
       [](Window& w, const OpArgs&) { return from(w.scale_factor(), [](double s) { return Json(s); }); }},
      {"window.inner_size",
       [](Window& w, const OpArgs&) {
         double s = scale_of(w);
         return from(w.inner_size(), [s](PhysicalSize v) { return logical_size_json(v, s); });
       }},
      {"window.outer_size",
       [](Window& w, const OpArgs&) {
         double s = scale_of(w);
         return from(w.outer_size(), [s](PhysicalSize v) { return logical_size_json(v, s); });
       }},
      {"window.outer_position",
       [](Window& w, const OpArgs&) {
         double s = scale_of(w);
         return from(w.outer_position(), [s](PhysicalPosition v) { return position_json(v, s); });
       }},
      {"window.inner_position",
       [](Window& w, const OpArgs&) {
         double s = scale_of(w);
         return from(w.outer_position(), [s](PhysicalPosition v) { return position_json(v, s); });
       }},
      {"window.current_monitor",
       [](Window& w, const OpArgs&) {
         return from(w.current_monitor(),
                     [](const std::optional<Monitor>& m) { return m ? monitor_json(*m) : Json(); });
       }},
      {"window.available_monitors",
       [](Window& w, const OpArgs&) {
         return from(w.app().available_monitors(), [](const std::vector<Monitor>& list) {
           Json out = Json::array();
           for (const auto& m : list) out.push_back(monitor_json(m));
           return out;
         });
       }},
      {"window.set_always_on_top",
       [](Window& w, const OpArgs& a) {
         auto on_top = a.get("onTop", json::read_bool);
         return on_top ? from(w.set_always_on_top(*on_top)) : error(on_top.message());
       }},
      {"window.set_size",
       [](Window& w, const OpArgs& a) {
         auto size = size_of(a, scale_of(w));
         return size ? from(w.set_size(*size)) : error(size.message());
       }},
      {"window.set_position",
       [](Window& w, const OpArgs& a) {
         auto x = a.get("x", json::read_f64);
         if (!x) return error(x.message());
         auto y = a.get("y", json::read_f64);
         if (!y) return error(y.message());
         double s = scale_of(w);
         return from(w.set_position({to_physical_coordinate(*x, s), to_physical_coordinate(*y, s)}));
       }},
      {"window.set_min_size",
       [](Window& w, const OpArgs& a) {
         auto size = optional_size_of(a, "framework:window.set_min_size", w);
         return size ? from(w.set_min_size(*size)) : error(size.message());
       }},
      {"window.set_max_size",
       [](Window& w, const OpArgs& a) {
         auto size = optional_size_of(a, "framework:window.set_max_size", w);
         return size ? from(w.set_max_size(*size)) : error(size.message());
       }},
      {"webview.set_zoom",
       [](Window& w, const OpArgs& a) {
         auto factor = a.get("factor", json::read_f64);
         return factor ? from(w.set_zoom(*factor)) : error(factor.message());
       }},
  };
  return ops;
}

}  // namespace

bool is_framework_command(std::string_view command) { return command.starts_with(kFrameworkCommandPrefix); }

InvokeAnswer run_framework_operation(App& app, std::string_view caller, std::string_view command,
                                     const Args& args) {
  const std::string_view op = command.substr(std::min(command.size(), kFrameworkCommandPrefix.size()));
  static const std::set<std::string, std::less<>> kOwnOperations = {
      "event.emit", "event.emit_to", "event.listen",  "event.unlisten",
      "app.name",   "app.version",   "app.identifier"};
  if (!kOwnOperations.count(op) && !window_ops().count(op)) {
    return {InvokeAnswer::Kind::not_found, Json(command_not_found_message(std::string(command))),
            std::nullopt};
  }
  if (!grants_allow(app.context().grants, caller, op)) {
    return {InvokeAnswer::Kind::not_allowed,
            Json(std::string(op) + " not allowed for window " + std::string(caller)), std::nullopt};
  }
  const OpArgs a{command, args};
  if (op == "event.emit") {
    auto event = a.get("event", json::read_string);
    return event ? from(app.emit(*event, a.any("payload"))) : error(event.message());
  }
  if (op == "event.emit_to") {
    auto target = a.get("target", json::read_string);
    if (!target) return error(target.message());
    auto event = a.get("event", json::read_string);
    return event ? from(app.emit_to(*target, *event, a.any("payload"))) : error(event.message());
  }
  if (op == "event.listen" || op == "event.unlisten") {
    auto event = a.get("event", json::read_string);
    return event ? ok() : error(event.message());
  }
  if (op == "app.name") return ok(app.context().product_name);
  if (op == "app.version") return ok(app.context().version);
  if (op == "app.identifier") return ok(app.context().identifier);

  auto it = window_ops().find(op);
  auto window = app.window(caller);
  if (!window) return error("current webview is not a WebviewWindow");
  return it->second(*window, a);
}

}  // namespace larkwell::platform
