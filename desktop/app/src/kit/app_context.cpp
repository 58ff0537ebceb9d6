#include "kit/app_context.h"

#include "frontend_assets.h"

namespace larkwell {
namespace {

platform::WindowConfig main_window_config() {
  platform::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Larkwell";
  w.width = 460;
  w.height = 800;
  w.min_width = 200;
  w.min_height = 240;
  w.center = true;
  w.visible = false;      // shown by set-up
  w.decorations = false;  // the page draws its own title bar
  w.transparent = true;
  w.shadow = true;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.focus = w.focusable = true;
  w.always_on_top = w.always_on_bottom = w.skip_taskbar = false;
  w.file_drop = false;
  w.zoom_hotkeys = false;
  return w;
}

// A 16 x 16 picture for windows that set no icon of their own: the mark's teal disc.
platform::Image default_window_icon() {
  platform::Image icon;
  icon.width = icon.height = 16;
  icon.rgba.resize(16 * 16 * 4);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const double dx = x - 7.5, dy = y - 7.5;
      const bool inside = dx * dx + dy * dy <= 7.5 * 7.5;
      std::uint8_t* p = &icon.rgba[(y * 16 + x) * 4];
      p[0] = 22;
      p[1] = 150;
      p[2] = 140;
      p[3] = inside ? 255 : 0;
    }
  }
  return icon;
}

}  // namespace

std::vector<platform::Grant> window_grants() {
  std::vector<std::string> shared = platform::core_default_operations();
  for (const char* op :
       {"window.close", "window.minimize", "window.toggle_maximize", "window.set_size", "window.set_min_size",
        "window.set_max_size", "window.start_dragging", "window.set_always_on_top", "window.current_monitor",
        "window.inner_size", "window.outer_size", "window.scale_factor", "window.is_always_on_top"}) {
    shared.push_back(op);
  }
  return {
      {{"main", "floating", "context-menu"}, shared},
      {{"main"},
       {"window.hide", "window.show", "window.set_focus", "window.set_position", "window.unmaximize",
        "window.unminimize", "window.set_always_on_top", "window.is_always_on_top", "webview.set_zoom"}},
      // The ball's figure asks its picture drawn afresh when what it draws has changed.
      {{"floating"}, {"window.renew_paint"}},
      {{"selection-toolbar", "selection-card"},
       {"event.listen", "event.unlisten", "event.emit", "event.emit_to", "window.start_dragging"}},
  };
}

platform::AppContext build_app_context() {
  platform::AppContext c;
  c.product_name = kProductName;
  c.version = kProductVersion;
  c.identifier = kAppIdentifier;
  c.windows = {main_window_config()};
  c.csp = kContentSecurityPolicy;
  c.default_window_icon = default_window_icon();
  std::vector<platform::Asset> assets;
  for (std::size_t i = 0; i < frontend::kEmbeddedAssetCount; ++i) {
    const auto& a = frontend::kEmbeddedAssets[i];
    assets.push_back({a.path, a.brotli, a.brotli_size, a.size});
  }
  c.assets = std::make_shared<const platform::AssetTable>(std::move(assets));
  c.grants = window_grants();
  c.max_command_bytes = kLargestArgumentBytes + kArgumentFrameBytes;
  // The two commands that take a file's bytes refuse more with their own words.
  c.command_body_limits = {
      {"larkwell_import_attachment_file",
       {kLargestAttachmentBase64Bytes + kArgumentFrameBytes, "附件超过 64 MB，请压缩后重试"}},
      {"larkwell_import_attachment", {kLargestArgumentBytes + kArgumentFrameBytes, "图片超过 32 MB"}},
  };
  return c;
}

}  // namespace larkwell
