// PUT /host/clipboard: another program copies. Every member is optional: "text", "files"
// (absolute paths), "png" and "bmp" (Base64), "targets" (name to Base64) and "failing" (targets
// that do not answer; TARGETS for the whole clipboard); {} empties it.
#include <httplib.h>

#include <set>

#include "base/base64.h"
#include "platform/clipboard_targets.h"
#include "platform/headless/headless_app.h"
#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

namespace fs = std::filesystem;

void install_clipboard_simulation(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Put("/host/clipboard", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    std::vector<InMemoryClipboard::Target> targets;
    std::set<std::string> failing;
    for (const auto& [key, value] : body->items()) {
      if (key != "text" && key != "files" && key != "png" && key != "bmp" && key != "targets" &&
          key != "failing") {
        return send_error(res, 400, "unknown member " + key);
      }
    }
    if (body->contains("text")) {
      if (!(*body)["text"].is_string()) return send_error(res, 400, "text must be a text");
      targets.push_back({std::string(kTextTarget), (*body)["text"].get<std::string>()});
    }
    if (body->contains("files")) {
      std::vector<fs::path> paths;
      if (!(*body)["files"].is_array()) return send_error(res, 400, "files must be a list of paths");
      for (const Json& path : (*body)["files"]) {
        if (!path.is_string() || !fs::path(path.get<std::string>()).is_absolute()) {
          return send_error(res, 400, "files must be a list of absolute paths");
        }
        paths.emplace_back(path.get<std::string>());
      }
      targets.push_back({std::string(kFileListTarget), make_uri_list(paths)});
    }
    auto base64_target = [&](const std::string& name, const Json& value) {
      std::optional<std::string> bytes =
          value.is_string() ? decode_base64(value.get<std::string>()) : std::nullopt;
      if (!bytes) return false;
      targets.push_back({name, std::move(*bytes)});
      return true;
    };
    if (body->contains("png") && !base64_target(std::string(kPngTarget), (*body)["png"])) {
      return send_error(res, 400, "png must be Base64");
    }
    if (body->contains("bmp") && !base64_target(std::string(kBmpTarget), (*body)["bmp"])) {
      return send_error(res, 400, "bmp must be Base64");
    }
    if (body->contains("targets")) {
      if (!(*body)["targets"].is_object()) return send_error(res, 400, "targets must map names to Base64");
      for (const auto& [name, value] : (*body)["targets"].items()) {
        if (name.empty() || !base64_target(name, value))
          return send_error(res, 400, "targets must map names to Base64");
      }
    }
    if (body->contains("failing")) {
      if (!(*body)["failing"].is_array())
        return send_error(res, 400, "failing must be a list of target names");
      for (const Json& name : (*body)["failing"]) {
        if (!name.is_string()) return send_error(res, 400, "failing must be a list of target names");
        failing.insert(name.get<std::string>());
      }
    }
    app.in_memory_clipboard().set(std::move(targets), std::move(failing));
    send_json(res, 200, nullptr);
  });
}

}  // namespace larkwell::platform
