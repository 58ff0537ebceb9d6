// Every GET that no other route takes: the embedded pages and files. An HTML answer carries the
// content security policy with the host's own address and the marker that tells the page which
// host serves it.
#include <httplib.h>

#include "platform/headless/headless_app.h"
#include "platform/headless/routes.h"

namespace larkwell::platform {

namespace {
constexpr const char* kHostMarker = "<meta name=\"larkwell-host\" content=\"headless\">";
}  // namespace

void install_serving(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Get(R"(/.*)", [&app](const httplib::Request& req, httplib::Response& res) {
    if (!app.context().assets) return send_error(res, 404, "no embedded files");
    auto served = app.context().assets->serve(req.path);
    if (!served) return send_error(res, 500, served.message());
    std::string body = std::move(served->body);
    if (served->is_html) {
      res.set_header("Content-Security-Policy", csp_for(app.context(), app.origin()));
      std::size_t head = body.find("<head>");
      if (head != std::string::npos) body.insert(head + 6, kHostMarker);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(body), served->content_type);
  });
}

}  // namespace larkwell::platform
