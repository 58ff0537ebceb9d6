// Every request carries the run's token, as a bearer header from programs or as the cookie that a
// page gets when it first loads with ?token=; a request from another origin is refused.
#include <httplib.h>

#include "platform/headless/headless_app.h"
#include "platform/headless/routes.h"

namespace larkwell::platform {

namespace {

constexpr const char* kCookieName = "larkwell-token";

bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    std::size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) part = part.substr(start);
    if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=') {
      return part.substr(name.size() + 1);
    }
    pos = end + 1;
  }
  return {};
}

}  // namespace

void install_auth(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.set_pre_routing_handler([&app](const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    const std::string& token = app.token();
    if (req.has_header("Origin") && req.get_header_value("Origin") != app.origin()) {
      send_error(res, 403, "requests from another origin are refused");
      return R::Handled;
    }
    const std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Bearer ", 0) == 0 && same_secret(auth.substr(7), token)) return R::Unhandled;
    if (same_secret(cookie_value(req.get_header_value("Cookie"), kCookieName), token)) return R::Unhandled;
    if (req.method == "GET" && req.has_param("token") && same_secret(req.get_param_value("token"), token)) {
      // Keep the token out of the page's address: set the cookie and load the page without it.
      httplib::Params rest;
      for (const auto& [k, v] : req.params) {
        if (k != "token") rest.emplace(k, v);
      }
      std::string target = req.path;
      if (!rest.empty()) target += "?" + httplib::detail::params_to_query_str(rest);
      res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Cache-Control", "no-store");
      res.set_redirect(target, 303);
      return R::Handled;
    }
    send_error(res, 401, "a valid token is required");
    return R::Handled;
  });
}

}  // namespace larkwell::platform
