#include "test_support/platform_test_env.h"

#include <brotli/encode.h>
#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

namespace larkwell::platform::test {
namespace fs = std::filesystem;

TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "larkwell-platform-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  const std::map<std::string, std::string> vars = {
      {"HOME", "home"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CONFIG_HOME", "config"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_RUNTIME_DIR", "runtime"},
      {"TMPDIR", "tmp"},
  };
  for (const auto& [name, sub] : vars) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    fs::create_directories(root_ / sub);
    fs::permissions(root_ / sub, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv(name.c_str(), (root_ / sub).c_str(), 1);
  }
  // Blank means "not configured": the program's background checks then stay off the network.
  const char* official = std::getenv("LARKWELL_API_BASE_URL");
  saved_["LARKWELL_API_BASE_URL"] = official ? std::optional<std::string>(official) : std::nullopt;
  ::setenv("LARKWELL_API_BASE_URL", "", 1);
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

namespace {
struct OwnedAssets : AssetTable {
  explicit OwnedAssets(std::vector<Asset> a, std::vector<std::string> keep)
      : AssetTable(std::move(a)), bytes(std::move(keep)) {}
  std::vector<std::string> bytes;
};
}  // namespace

std::shared_ptr<const AssetTable> fixture_assets(const std::map<std::string, std::string>& files) {
  std::vector<std::string> compressed;
  compressed.reserve(files.size());
  for (const auto& [path, body] : files) {
    std::size_t size = BrotliEncoderMaxCompressedSize(body.size()) + 16;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               body.size(), reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
      throw std::runtime_error("brotli failed");
    }
    out.resize(size);
    compressed.push_back(std::move(out));
  }
  std::vector<Asset> assets;
  std::size_t i = 0;
  for (const auto& [path, body] : files) {
    const std::string& c = compressed[i++];
    assets.push_back({path, reinterpret_cast<const unsigned char*>(c.data()), c.size(), body.size()});
  }
  return std::make_shared<OwnedAssets>(std::move(assets), std::move(compressed));
}

Json window_record(HeadlessClient& client, const std::string& label) {
  for (const Json& w : client.get("/host/windows").body) {
    if (w["label"] == label) return w;
  }
  return nullptr;
}

std::optional<std::vector<Event>> events_to_fence(HeadlessApp& app, HeadlessClient::Events& events,
                                                  const std::string& label) {
  // A watch's report may post a pass to the window thread, and what that runs may send events.
  if (!app.simulated_desktop_input().watches_played(std::chrono::seconds(30))) return std::nullopt;
  if (!app.settle() || !app.emit_to(label, kFenceEvent, nullptr)) return std::nullopt;
  std::vector<Event> seen;
  while (auto e = events.next()) {
    if (e->first == kFenceEvent) return seen;
    seen.push_back(std::move(*e));
  }
  return std::nullopt;
}

std::vector<Event> events_then_fence(HeadlessApp& app, HeadlessClient::Events& events,
                                     const std::string& label, std::size_t count,
                                     const std::function<bool(const Event&)>& counted) {
  std::vector<Event> seen;
  for (std::size_t found = 0; found < count;) {
    auto e = events.next();
    if (!e) return seen;
    if (!counted || counted(*e)) ++found;
    seen.push_back(std::move(*e));
  }
  auto rest = events_to_fence(app, events, label);
  if (!rest) {
    seen.emplace_back("(no fence)", nullptr);
    return seen;
  }
  seen.insert(seen.end(), std::make_move_iterator(rest->begin()), std::make_move_iterator(rest->end()));
  return seen;
}

AppSpec fixture_spec() {
  AppSpec spec;
  spec.args = {"/usr/bin/fixture"};
  spec.context.product_name = "Fixture";
  spec.context.version = "1.2.3";
  spec.context.identifier = "org.example.fixture";
  spec.context.csp = "default-src 'self'; connect-src ipc:";
  spec.context.assets = fixture_assets({
      {"/index.html",
       "<!doctype html><html><head><title>t</title></head><body><div id=root></div></body></html>"},
      {"/assets/app.js", "console.log(1)"},
  });
  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.width = 460;
  main.height = 800;
  main.min_width = 200;
  main.min_height = 240;
  main.visible = true;
  WindowConfig floating;
  floating.label = "floating";
  floating.url = "index.html?window=floating";
  floating.visible = false;
  WindowConfig toolbar;
  toolbar.label = "selection-toolbar";
  toolbar.url = "index.html?window=selection-toolbar";
  toolbar.visible = false;
  spec.context.windows = {main, floating, toolbar};

  std::vector<std::string> main_ops = core_default_operations();
  for (const char* op :
       {"window.hide", "window.show", "window.set_size", "window.set_position", "window.close",
        "window.set_focus", "window.minimize", "window.unminimize", "webview.set_zoom"}) {
    main_ops.push_back(op);
  }
  spec.context.grants = {
      {{"main"}, main_ops},
      {{"floating"}, core_default_operations()},
      {{"selection-toolbar"},
       {"event.listen", "event.unlisten", "event.emit", "event.emit_to", "window.start_dragging"}},
  };
  spec.blocking_threads = 2;
  return spec;
}

}  // namespace larkwell::platform::test
