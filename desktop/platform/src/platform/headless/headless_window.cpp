#include "platform/headless/headless_window.h"

#include <algorithm>

#include "platform/headless/headless_app.h"

namespace larkwell::platform {

namespace {
Json physical_size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
}  // namespace

HeadlessWindow::HeadlessWindow(HeadlessApp& app, std::string label, HeadlessWindowState state)
    : app_(app), label_(std::move(label)), state_(std::move(state)) {}

App& HeadlessWindow::app() { return app_; }

Status HeadlessWindow::alive() const {
  if (destroyed_) return fail("window " + label_ + " no longer exists");
  // As on the desktop, where every window operation waits for the window thread.
  if (!app_.may_wait_for_window_thread()) return fail("a window is not touched while a state lock is held");
  return {};
}

PhysicalSize HeadlessWindow::clamp(PhysicalSize s) const {
  if (state_.min_size) {
    s.width = std::max(s.width, state_.min_size->width);
    s.height = std::max(s.height, state_.min_size->height);
  }
  if (state_.max_size) {
    s.width = std::min(s.width, state_.max_size->width);
    s.height = std::min(s.height, state_.max_size->height);
  }
  return s;
}

Status HeadlessWindow::show() {
  bool was_visible = true;
  {
    std::lock_guard lock(mutex_);
    LARKWELL_TRY_STATUS(alive());
    was_visible = std::exchange(state_.visible, true);
  }
  if (!was_visible) {
    WindowEvent e(WindowEventKind::visibility_changed);
    e.visible = true;
    app_.raise(shared_from_this(), e);
  }
  return {};
}

Status HeadlessWindow::hide() {
  bool was_visible = false;
  bool lost_focus = false;
  {
    std::lock_guard lock(mutex_);
    LARKWELL_TRY_STATUS(alive());
    was_visible = std::exchange(state_.visible, false);
    lost_focus = std::exchange(state_.focused, false);
  }
  if (was_visible) {
    WindowEvent e(WindowEventKind::visibility_changed);
    e.visible = false;
    app_.raise(shared_from_this(), e);
  }
  if (lost_focus) {
    WindowEvent e(WindowEventKind::focus_changed);
    e.focused = false;
    app_.raise(shared_from_this(), e);
  }
  return {};
}

void HeadlessWindow::lose_focus() {
  bool lost = false;
  {
    std::lock_guard lock(mutex_);
    lost = std::exchange(state_.focused, false);
  }
  if (lost) {
    WindowEvent e(WindowEventKind::focus_changed);
    e.focused = false;
    app_.raise(shared_from_this(), e);
  }
}

Status HeadlessWindow::set_focus() {
  bool gained = false;
  {
    std::lock_guard lock(mutex_);
    LARKWELL_TRY_STATUS(alive());
    if (!state_.visible || state_.minimized) return {};  // a hidden window cannot take the focus
    gained = !std::exchange(state_.focused, true);
  }
  if (gained) {
    app_.focus_moved_to(label_);
    WindowEvent e(WindowEventKind::focus_changed);
    e.focused = true;
    app_.raise(shared_from_this(), e);
  }
  return {};
}

Status HeadlessWindow::minimize() {
  bool lost_focus = false;
  {
    std::lock_guard lock(mutex_);
    LARKWELL_TRY_STATUS(alive());
    if (state_.minimized) return {};
    state_.minimized = true;
    lost_focus = std::exchange(state_.focused, false);
  }
  WindowEvent resized(WindowEventKind::resized);
  app_.raise(shared_from_this(), resized);
  if (lost_focus) {
    WindowEvent e(WindowEventKind::focus_changed);
    e.focused = false;
    app_.raise(shared_from_this(), e);
  }
  return {};
}

Status HeadlessWindow::unminimize() {
  PhysicalSize size;
  {
    std::lock_guard lock(mutex_);
    LARKWELL_TRY_STATUS(alive());
    if (!state_.minimized) return {};
    state_.minimized = false;
    size = state_.size;
  }
  WindowEvent e(WindowEventKind::resized);
  e.size = size;
  app_.raise(shared_from_this(), e);
  return {};
}

Status HeadlessWindow::maximize() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.maximized = true;
  return {};
}

Status HeadlessWindow::unmaximize() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.maximized = false;
  return {};
}

Status HeadlessWindow::toggle_maximize() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.maximized = !state_.maximized;
  return {};
}

Status HeadlessWindow::close() {
  {
    std::lock_guard lock(mutex_);
    LARKWELL_TRY_STATUS(alive());
  }
  app_.request_close(shared_from_this());
  return {};
}

Status HeadlessWindow::destroy() {
  {
    std::lock_guard lock(mutex_);
    LARKWELL_TRY_STATUS(alive());
    destroyed_ = true;
    state_.visible = false;
    state_.focused = false;
  }
  app_.forget_window(shared_from_this());
  return {};
}

Result<bool> HeadlessWindow::is_visible() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  return state_.visible;
}

Result<bool> HeadlessWindow::is_minimized() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  return state_.minimized;
}

Result<bool> HeadlessWindow::is_maximized() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  return state_.maximized;
}

Result<bool> HeadlessWindow::is_focused() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  return state_.focused;
}

Result<bool> HeadlessWindow::is_always_on_top() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  return state_.always_on_top;
}

Result<bool> HeadlessWindow::is_ignoring_cursor_events() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  return state_.ignore_cursor_events;
}

Result<PhysicalPosition> HeadlessWindow::outer_position() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  return state_.position;
}

// A record has no decorations: its frame is its client area.
Result<PhysicalPosition> HeadlessWindow::inner_position() { return outer_position(); }

Result<PhysicalSize> HeadlessWindow::outer_size() { return inner_size(); }

Result<PhysicalSize> HeadlessWindow::inner_size() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  return state_.size;
}

// The scale of the monitor that holds the window, as a window system reports it.
Result<double> HeadlessWindow::scale_factor() {
  LARKWELL_TRY(std::optional<Monitor> monitor, current_monitor());
  return monitor ? monitor->scale_factor : 1.0;
}

Result<std::optional<Monitor>> HeadlessWindow::current_monitor() {
  PhysicalPosition p;
  PhysicalSize s;
  {
    std::lock_guard lock(mutex_);
    LARKWELL_TRY_STATUS(alive());
    p = state_.position;
    s = state_.size;
  }
  // The monitor that holds the window's centre.
  const std::int64_t cx = p.x + static_cast<std::int64_t>(s.width) / 2;
  const std::int64_t cy = p.y + static_cast<std::int64_t>(s.height) / 2;
  for (const Monitor& m : app_.monitors()) {  // a copy, taken under the host's lock
    const auto& a = m.area;
    if (cx >= a.position.x && cx < a.position.x + static_cast<std::int64_t>(a.size.width) &&
        cy >= a.position.y && cy < a.position.y + static_cast<std::int64_t>(a.size.height)) {
      return std::optional<Monitor>(m);
    }
  }
  return std::optional<Monitor>();
}

Result<std::string> HeadlessWindow::title() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  return state_.title;
}

Status HeadlessWindow::set_position(PhysicalPosition position) {
  {
    std::lock_guard lock(mutex_);
    LARKWELL_TRY_STATUS(alive());
    if (state_.position == position) return {};
    state_.position = position;
  }
  WindowEvent e(WindowEventKind::moved);
  e.position = position;
  app_.raise(shared_from_this(), e);
  return {};
}

Status HeadlessWindow::set_size(PhysicalSize inner) {
  PhysicalSize size;
  {
    std::lock_guard lock(mutex_);
    LARKWELL_TRY_STATUS(alive());
    size = clamp(inner);
    if (state_.size == size) return {};
    state_.size = size;
  }
  WindowEvent e(WindowEventKind::resized);
  e.size = size;
  app_.raise(shared_from_this(), e);
  return {};
}

Status HeadlessWindow::set_min_size(std::optional<PhysicalSize> size) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.min_size = size;
  return {};
}

Status HeadlessWindow::set_max_size(std::optional<PhysicalSize> size) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.max_size = size;
  return {};
}

Status HeadlessWindow::set_focusable(bool focusable) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.focusable = focusable;
  return {};
}

Status HeadlessWindow::set_always_on_top(bool on_top) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.always_on_top = on_top;
  return {};
}

Status HeadlessWindow::set_skip_taskbar(bool skip) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.skip_taskbar = skip;
  return {};
}

Status HeadlessWindow::set_ignore_cursor_events(bool ignore) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.ignore_cursor_events = ignore;
  return {};
}

Status HeadlessWindow::set_shape(std::optional<std::vector<Rect>> shape) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.shape = std::move(shape);
  return {};
}

Status HeadlessWindow::set_painted_only(std::vector<Rect> rects) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.painted_only = std::move(rects);
  return {};
}

// The pages run in a browser, which composites them as a compositing desktop does and draws each
// frame afresh.
Result<PageShowing> HeadlessWindow::page_showing() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  return PageShowing{.composited = true, .clears_old_paint = true};
}

// The browser draws each frame afresh: nothing to renew.
Status HeadlessWindow::renew_paint() {
  std::lock_guard lock(mutex_);
  return alive();
}

Status HeadlessWindow::set_opacity(double opacity) {
  if (!(opacity >= 0 && opacity <= 1)) return fail("invalid opacity");
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.opacity = opacity;
  return {};
}

Status HeadlessWindow::set_title(const std::string& title) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.title = title;
  return {};
}

Status HeadlessWindow::set_icon(const Image& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return fail("invalid icon image");
  }
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.icon = PhysicalSize{icon.width, icon.height};
  return {};
}

Status HeadlessWindow::start_dragging() {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  ++state_.drags;
  return {};
}

Status HeadlessWindow::set_context_menu_policy(ContextMenuPolicy policy) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.context_menu = policy;
  return {};
}

Status HeadlessWindow::set_zoom(double factor) {
  if (!(factor > 0) || factor > 100) return fail("invalid zoom factor");
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(alive());
  state_.zoom = factor;
  return {};
}

HeadlessWindowState HeadlessWindow::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

Json HeadlessWindow::snapshot_json() const {
  HeadlessWindowState s = snapshot();
  Json j = {
      {"label", label_},
      {"url", s.url},
      {"title", s.title},
      {"visible", s.visible},
      {"minimized", s.minimized},
      {"maximized", s.maximized},
      {"focused", s.focused},
      {"position", {{"x", s.position.x}, {"y", s.position.y}}},
      {"size", physical_size_json(s.size)},
      {"minSize", s.min_size ? physical_size_json(*s.min_size) : Json()},
      {"maxSize", s.max_size ? physical_size_json(*s.max_size) : Json()},
      {"flags",
       {{"alwaysOnTop", s.always_on_top},
        {"focusable", s.focusable},
        {"skipTaskbar", s.skip_taskbar},
        {"ignoreCursorEvents", s.ignore_cursor_events},
        {"decorations", s.decorations},
        {"transparent", s.transparent},
        {"resizable", s.resizable}}},
      {"contextMenu", s.context_menu == ContextMenuPolicy::browser   ? "browser"
                      : s.context_menu == ContextMenuPolicy::editing ? "editing"
                                                                     : "none"},
      {"zoom", s.zoom},
      {"opacity", s.opacity},
      {"icon", s.icon ? physical_size_json(*s.icon) : Json()},
      {"drags", s.drags},
  };
  return j;
}

}  // namespace larkwell::platform
