#pragma once
// A window of the headless host: its whole state is a record; every change that a real window
// system would report raises the same window event on the window thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/invoke.h"
#include "platform/window.h"

namespace larkwell::platform {

class HeadlessApp;

struct HeadlessWindowState {
  std::string url;
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool always_on_top = false;
  bool focusable = true;
  bool skip_taskbar = false;
  bool ignore_cursor_events = false;
  std::optional<std::vector<Rect>> shape;  // what is covered without a compositor; nothing: all
  std::vector<Rect> painted_only;          // beside it, covered only where painted
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  PhysicalPosition position;
  PhysicalSize size;
  std::optional<PhysicalSize> min_size, max_size;
  std::optional<PhysicalSize> icon;
  double zoom = 1.0;
  double opacity = 1.0;
  unsigned drags = 0;  // start_dragging calls
  ContextMenuPolicy context_menu = ContextMenuPolicy::browser;
};

class HeadlessWindow final : public Window, public std::enable_shared_from_this<HeadlessWindow> {
 public:
  HeadlessWindow(HeadlessApp& app, std::string label, HeadlessWindowState state);

  const std::string& label() const override { return label_; }
  App& app() override;

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Status close() override;
  Status destroy() override;

  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<bool> is_maximized() override;
  Result<bool> is_focused() override;
  Result<bool> is_always_on_top() override;
  Result<bool> is_ignoring_cursor_events() override;

  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalPosition> inner_position() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalSize> inner_size() override;
  Result<double> scale_factor() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<std::string> title() override;

  Status set_position(PhysicalPosition position) override;
  Status set_size(PhysicalSize inner) override;
  Status set_min_size(std::optional<PhysicalSize> size) override;
  Status set_max_size(std::optional<PhysicalSize> size) override;
  Status set_always_on_top(bool on_top) override;
  Status set_focusable(bool focusable) override;
  Status set_skip_taskbar(bool skip) override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_shape(std::optional<std::vector<Rect>> shape) override;
  Status set_painted_only(std::vector<Rect> rects) override;
  Result<PageShowing> page_showing() override;
  Status renew_paint() override;
  Status set_opacity(double opacity) override;
  Status set_title(const std::string& title) override;
  Status set_icon(const Image& icon) override;
  Status start_dragging() override;
  Status set_zoom(double factor) override;
  Status set_context_menu_policy(ContextMenuPolicy policy) override;

  HeadlessWindowState snapshot() const;
  Json snapshot_json() const;
  // Focus moved to another window (or away): set without touching the others.
  void lose_focus();

 private:
  Status alive() const;
  PhysicalSize clamp(PhysicalSize size) const;

  HeadlessApp& app_;
  const std::string label_;
  mutable std::mutex mutex_;
  HeadlessWindowState state_;
  bool destroyed_ = false;
};

}  // namespace larkwell::platform
