#include <httplib.h>

#include "json/command_args.h"
#include "platform/headless/headless_app.h"
#include "platform/headless/routes.h"

namespace larkwell::platform {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void send_json_text(httplib::Response& res, int status, std::string text) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // Moved in rather than copied: a task list runs to megabytes.
  res.body = std::move(text);
  res.set_header("Content-Type", "application/json; charset=utf-8");
}

void send_json(httplib::Response& res, int status, const Json& body) {
  send_json_text(res, status, json_text(body));
}

void send_error(httplib::Response& res, int status, const std::string& text) {
  send_json(res, status, Json(text));
}

std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res) {
  auto j = json::parse_command_args(req.body);
  if (j.ok() && j.value().is_object()) return Json(j.value());
  send_error(res, 400, "the body must be a JSON object");
  return std::nullopt;
}

std::shared_ptr<Window> window_named(HeadlessApp& app, const Json& body, httplib::Response& res) {
  auto w = body.contains("window") && body["window"].is_string()
               ? app.window(body["window"].get<std::string>())
               : nullptr;
  if (!w) send_error(res, 404, "no such window");
  return w;
}

}  // namespace larkwell::platform
