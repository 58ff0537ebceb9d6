#include "platform/framework_ops.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "platform/app.h"
#include "platform/grants.h"

namespace larkwell::platform {
namespace {

// An operation's failure that names its argument, as the framework's own argument errors do.
struct ArgError {
  std::string text;
};

std::string describe(const platform::Args& v) {
  switch (v.type()) {
    case Args::value_t::null: return "null";
    case Args::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Args::value_t::string: return "string " + v.dump();
    case Args::value_t::number_integer:
    case Args::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Args::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Args::value_t::array: return "a sequence";
    case Args::value_t::object: return "a map";
    default: return "a value";
  }
}

class ArgReader {
 public:
  ArgReader(std::string_view command, const platform::Args& args) : command_(command), args_(args) {}

  const platform::Args* find(const char* key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }

  [[noreturn]] void refuse(const char* key, const std::string& reason) const {
    throw ArgError{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason};
  }

  const platform::Args& required(const char* key) const {
    const platform::Args* v = find(key);
    if (!v) refuse(key, "command " + command_ + " missing required key " + key);
    return *v;
  }

  bool boolean(const char* key) const {
    const platform::Args& v = required(key);
    if (!v.is_boolean()) refuse(key, "invalid type: " + describe(v) + ", expected a boolean");
    return v.get<bool>();
  }

  double number(const char* key) const {
    const platform::Args& v = required(key);
    if (!v.is_number()) refuse(key, "invalid type: " + describe(v) + ", expected a number");
    return v.get<double>();
  }

  std::string text(const char* key) const {
    const platform::Args& v = required(key);
    if (!v.is_string()) refuse(key, "invalid type: " + describe(v) + ", expected a string");
    return v.get<std::string>();
  }

  Json any(const char* key) const {
    const platform::Args* v = find(key);
    return v ? Json(*v) : Json(nullptr);
  }

 private:
  std::string command_;
  const platform::Args& args_;
};

Json position_json(PhysicalPosition p, double scale) {
  return {{"x", p.x / scale}, {"y", p.y / scale}};
}
Json size_json(PhysicalSize s, double scale) {
  return {{"width", s.width / scale}, {"height", s.height / scale}};
}
Json monitor_json(const Monitor& m) {
  const double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
  return {{"name", m.name},
          {"position", position_json(m.area.position, s)},
          {"size", size_json(m.area.size, s)},
          {"workArea", {{"position", position_json(m.work_area.position, s)}, {"size", size_json(m.work_area.size, s)}}},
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
InvokeAnswer error(std::string text) { return {InvokeAnswer::Kind::error, Json(std::move(text)), std::nullopt}; }
InvokeAnswer from(const Status& s) { return s ? ok() : error(s.message()); }
template <class T, class F>
InvokeAnswer from(const Result<T>& r, F to_json) {
  return r ? ok(to_json(*r)) : error(r.message());
}

double scale_of(Window& w) {
  auto s = w.scale_factor();
  return s && *s > 0 ? *s : 1.0;
}

using WindowOp = std::function<InvokeAnswer(Window&, const ArgReader&)>;

const std::map<std::string, WindowOp, std::less<>>& window_ops() {
  static const std::map<std::string, WindowOp, std::less<>> ops = {
      {"window.show", [](Window& w, const ArgReader&) { return from(w.show()); }},
      {"window.hide", [](Window& w, const ArgReader&) { return from(w.hide()); }},
      {"window.close", [](Window& w, const ArgReader&) { return from(w.close()); }},
      {"window.minimize", [](Window& w, const ArgReader&) { return from(w.minimize()); }},
      {"window.unminimize", [](Window& w, const ArgReader&) { return from(w.unminimize()); }},
      {"window.maximize", [](Window& w, const ArgReader&) { return from(w.maximize()); }},
      {"window.unmaximize", [](Window& w, const ArgReader&) { return from(w.unmaximize()); }},
      {"window.toggle_maximize", [](Window& w, const ArgReader&) { return from(w.toggle_maximize()); }},
      {"window.internal_toggle_maximize", [](Window& w, const ArgReader&) { return from(w.toggle_maximize()); }},
      {"window.set_focus", [](Window& w, const ArgReader&) { return from(w.set_focus()); }},
      {"window.start_dragging", [](Window& w, const ArgReader&) { return from(w.start_dragging()); }},
      {"window.is_visible", [](Window& w, const ArgReader&) { return from(w.is_visible(), [](bool b) { return Json(b); }); }},
      {"window.is_minimized", [](Window& w, const ArgReader&) { return from(w.is_minimized(), [](bool b) { return Json(b); }); }},
      {"window.is_maximized", [](Window& w, const ArgReader&) { return from(w.is_maximized(), [](bool b) { return Json(b); }); }},
      {"window.is_focused", [](Window& w, const ArgReader&) { return from(w.is_focused(), [](bool b) { return Json(b); }); }},
      {"window.is_always_on_top",
       [](Window& w, const ArgReader&) { return from(w.is_always_on_top(), [](bool b) { return Json(b); }); }},
      {"window.title", [](Window& w, const ArgReader&) { return from(w.title(), [](const std::string& t) { return Json(t); }); }},
      {"window.scale_factor",
       [](Window& w, const ArgReader&) { return from(w.scale_factor(), [](double s) { return Json(s); }); }},
      {"window.inner_size",
       [](Window& w, const ArgReader&) {
         double s = scale_of(w);
         return from(w.inner_size(), [s](PhysicalSize v) { return size_json(v, s); });
       }},
      {"window.outer_size",
       [](Window& w, const ArgReader&) {
         double s = scale_of(w);
         return from(w.outer_size(), [s](PhysicalSize v) { return size_json(v, s); });
       }},
      {"window.outer_position",
       [](Window& w, const ArgReader&) {
         double s = scale_of(w);
         return from(w.outer_position(), [s](PhysicalPosition v) { return position_json(v, s); });
       }},
      {"window.inner_position",
       [](Window& w, const ArgReader&) {
         double s = scale_of(w);
         return from(w.outer_position(), [s](PhysicalPosition v) { return position_json(v, s); });
       }},
      {"window.current_monitor",
       [](Window& w, const ArgReader&) {
         return from(w.current_monitor(), [](const std::optional<Monitor>& m) { return m ? monitor_json(*m) : Json(); });
       }},
      {"window.available_monitors",
       [](Window& w, const ArgReader&) {
         return from(w.app().available_monitors(), [](const std::vector<Monitor>& list) {
           Json out = Json::array();
           for (const auto& m : list) out.push_back(monitor_json(m));
           return out;
         });
       }},
      {"window.set_always_on_top",
       [](Window& w, const ArgReader& a) { return from(w.set_always_on_top(a.boolean("onTop"))); }},
      {"window.set_size",
       [](Window& w, const ArgReader& a) {
         double s = scale_of(w);
         double width = a.number("width"), height = a.number("height");
         return from(w.set_size({to_physical_length(width, s), to_physical_length(height, s)}));
       }},
      {"window.set_position",
       [](Window& w, const ArgReader& a) {
         double s = scale_of(w);
         double x = a.number("x"), y = a.number("y");
         return from(w.set_position({to_physical_coordinate(x, s), to_physical_coordinate(y, s)}));
       }},
      {"window.set_min_size",
       [](Window& w, const ArgReader& a) {
         Args size = a.any("size");
         if (size.is_null()) return from(w.set_min_size(std::nullopt));
         ArgReader inner("framework:window.set_min_size", size);
         double s = scale_of(w);
         return from(w.set_min_size(PhysicalSize{to_physical_length(inner.number("width"), s),
                                                 to_physical_length(inner.number("height"), s)}));
       }},
      {"window.set_max_size",
       [](Window& w, const ArgReader& a) {
         Args size = a.any("size");
         if (size.is_null()) return from(w.set_max_size(std::nullopt));
         ArgReader inner("framework:window.set_max_size", size);
         double s = scale_of(w);
         return from(w.set_max_size(PhysicalSize{to_physical_length(inner.number("width"), s),
                                                 to_physical_length(inner.number("height"), s)}));
       }},
      {"webview.set_zoom", [](Window& w, const ArgReader& a) { return from(w.set_zoom(a.number("factor"))); }},
  };
  return ops;
}

}  // namespace

bool is_framework_command(std::string_view command) { return command.starts_with(kFrameworkCommandPrefix); }

InvokeAnswer run_framework_operation(App& app, std::string_view caller, std::string_view command, const Args& args) {
  const std::string_view op = command.substr(std::min(command.size(), kFrameworkCommandPrefix.size()));
  static const std::set<std::string, std::less<>> kOwnOperations = {
      "event.emit", "event.emit_to", "event.listen", "event.unlisten", "app.name", "app.version", "app.identifier"};
  if (!kOwnOperations.count(op) && !window_ops().count(op)) {
    return {InvokeAnswer::Kind::not_found, Json(command_not_found_message(std::string(command))), std::nullopt};
  }
  if (!grants_allow(app.context().grants, caller, op)) {
    return {InvokeAnswer::Kind::not_allowed, Json(std::string(op) + " not allowed for window " + std::string(caller)),
            std::nullopt};
  }
  try {
    ArgReader a(command, args);
    if (op == "event.emit") {
      std::string event = a.text("event");
      return from(app.emit(event, a.any("payload")));
    }
    if (op == "event.emit_to") {
      std::string target = a.text("target");
      std::string event = a.text("event");
      return from(app.emit_to(target, event, a.any("payload")));
    }
    if (op == "event.listen" || op == "event.unlisten") {
      a.text("event");
      return ok();
    }
    if (op == "app.name") return ok(app.context().product_name);
    if (op == "app.version") return ok(app.context().version);
    if (op == "app.identifier") return ok(app.context().identifier);

    auto it = window_ops().find(op);
    auto window = app.window(caller);
    if (!window) return error("current webview is not a WebviewWindow");
    return it->second(*window, a);
  } catch (const ArgError& e) {
    return error(e.text);
  }
}

}  // namespace larkwell::platform
