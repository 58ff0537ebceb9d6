#include "selection_capture/windows.h"

#include <algorithm>
#include <cmath>

#include "selection_capture/failure.h"
#include "selection_capture/snapshot.h"
#include "windows/monitors.h"
#include "windows/window_shape.h"

namespace larkwell::selection {

namespace {

constexpr std::string_view kNoScreenMessage = "无法读取目标屏幕";
constexpr std::string_view kNoMonitorMessage = "无法定位浮窗目标屏幕";
constexpr std::string_view kPositionFailedMessage = "浮窗定位失败";
constexpr std::string_view kBadScaleMessage = "屏幕缩放参数无效";
constexpr std::string_view kNoRoomMessage = "屏幕可用区域不足";
constexpr std::string_view kSizeFailedMessage = "浮窗尺寸调整失败";
constexpr std::string_view kStyleFailedMessage = "浮窗状态调整失败";
constexpr std::string_view kShowFailedMessage = "浮窗未能显示";
constexpr std::string_view kActivateFailedMessage = "未能激活浮窗";

constexpr std::string_view error_texts[] = {
    "选区暂不可用",     "选区已失效",       "划词浮窗未准备好", "无法读取目标屏幕", "无法定位浮窗目标屏幕",
    "浮窗定位失败",     "屏幕缩放参数无效", "窗口状态不可用",   "屏幕可用区域不足", "浮窗尺寸调整失败",
    "浮窗状态调整失败", "浮窗句柄不可用",   "浮窗未能显示",     "未能激活浮窗",
};

Result<platform::Monitor> monitor_at(platform::App& app, std::int32_t x, std::int32_t y) {
  auto monitors = app.available_monitors();
  if (!monitors.ok()) return failure(kNoScreenMessage);
  auto monitor = larkwell::monitor_at(*monitors, x, y);
  if (!monitor) return failure(kNoMonitorMessage);
  return *monitor;
}

bool visible_now(platform::Window& window) {
  auto visible = window.is_visible();
  return visible.ok() && *visible;  // a failed query counts as hidden
}

// The selection pages paint inside clear margins (12 px around the toolbar and the card; 24 px beside
// and 18 px above and below the receipt); without a compositor they would show as an opaque box,
// the toolbar's over the selected line.
void set_host_shape(platform::Window& window, std::int64_t width, std::int64_t height, double scale,
                    double across, double down) {
  (void)window.set_shape(std::vector<platform::Rect>{
      inset_rect(width, height, round_saturating(across * scale), round_saturating(down * scale))});
}

platform::WindowConfig selection_window_config(std::string_view label) {
  platform::WindowConfig config;
  config.label = std::string(label);
  config.url = "index.html?window=" + config.label;
  config.title = "Larkwell";
  config.width = 438;
  config.height = label == kToolbarLabel ? 66 : 320;
  config.visible = false;
  config.resizable = false;
  config.maximizable = false;
  config.decorations = false;
  config.transparent = true;
  config.skip_taskbar = true;
  config.shadow = false;
  config.focus = false;
  config.file_drop = false;
  config.always_on_top = false;
  return config;
}

}  // namespace

std::int32_t selection_window_error_code(std::string_view message) {
  for (std::size_t i = 0; i < std::size(error_texts); ++i) {
    if (error_texts[i] == message) return static_cast<std::int32_t>(i + 1);
  }
  return 0;
}

Status ensure_selection_windows(platform::App& app) {
  for (std::string_view label : {kToolbarLabel, kCardLabel}) {
    if (app.window(label)) continue;
    if (!app.create_window(selection_window_config(label)).ok()) return failure("未能创建划词浮窗");
  }
  return {};
}

Result<bool> show_selection_toolbar(platform::App& app) {
  auto window = app.window(kToolbarLabel);
  if (!window) return failure(kWindowsNotReadyMessage);
  if (visible_now(*window)) return false;
  if (!window->show().ok()) return failure(kShowFailedMessage);
  return true;
}

void hide_selection_window(platform::App& app, std::string_view label) {
  if (auto window = app.window(label)) (void)window->hide();  // a failure to hide is ignored
}

void hide_idle_selection_toolbar(platform::App& app) {
  SelectionState& state = *selection_state(app);
  // Each lock on its own and in turn; a broken one counts as empty.
  bool busy = false;
  if (auto speech = state.speech.lock()) busy = (*speech)->status.has_value();
  if (!busy) {
    if (auto capture = state.capture.lock()) busy = (*capture)->has_value();
  }
  if (!busy) {
    if (auto receipt = state.receipt.lock()) busy = (*receipt)->receipt.has_value();
  }
  if (!busy) hide_selection_window(app, kToolbarLabel);
}

Status place_selection_window(platform::App& app, std::string_view label, double width, double height,
                              bool activate, bool show, const SelectionRect& anchor,
                              bool prefer_current_monitor) {
  SelectionState& state = *selection_state(app);
  auto window = app.window(label);
  if (!window) return failure(kWindowsNotReadyMessage);
  const bool visible = visible_now(*window);
  const bool toolbar = label == kToolbarLabel;

  platform::Monitor monitor;
  if (prefer_current_monitor && visible) {
    auto current = window->current_monitor();
    if (!current.ok()) return failure(kNoScreenMessage);
    if (!*current) return failure(kNoMonitorMessage);
    monitor = **current;
  } else {
    LARKWELL_TRY(monitor, monitor_at(app, anchor[0], anchor[1]));
  }
  const SelectionRect work = work_rect(monitor);
  const double scale = monitor.scale_factor;
  // A hidden window goes to the target monitor first, so that it is sized at that monitor's scale.
  if (!visible && !window->set_position({anchor[0], anchor[1]}).ok()) return failure(kPositionFailedMessage);
  if (!std::isfinite(scale) || scale <= 0) return failure(kBadScaleMessage);

  const double width_limit = std::clamp((double(work[2]) - work[0]) / scale, 64.0, 620.0);
  {
    auto max_width = state.max_width.lock();
    if (!max_width) return failure(kWindowStateUnavailableMessage);
    **max_width = width_limit;
  }
  const double height_limit = std::clamp((double(work[3]) - work[1]) / scale - 16, 80.0, 648.0);
  double old_height_limit = 0;
  {
    auto max_height = state.max_height.lock();
    if (!max_height) return failure(kWindowStateUnavailableMessage);
    old_height_limit = **max_height;
    **max_height = height_limit;
  }

  const double logical_width = label == kCardLabel ? 438.0 : std::clamp(width, 64.0, 620.0);
  const double logical_height = std::min(height, height_limit);
  auto placed = toolbar ? place_toolbar_near_anchor(anchor, work, logical_width, logical_height, scale)
                        : place_popup_near_anchor(anchor, work, logical_width, logical_height, scale);
  if (!placed) return failure(kNoRoomMessage);

  std::int64_t x = placed->x, y = placed->y;
  if (visible) {
    // A visible window stays where it is, only pulled back into the work area. One above its
    // anchor keeps its lower edge, so that as it grows (a translation, the read-aloud bar) it
    // grows upwards and not over the line it works on.
    auto position = window->outer_position();
    if (!position.ok()) return failure(kPositionFailedMessage);
    const std::int64_t m = toolbar ? round_saturating(12 * scale) : 0;
    std::int64_t top = position->y;
    if (auto size = window->outer_size();
        size.ok() && position->y + std::int64_t{size->height} - m <= anchor[1])
      top = position->y + std::int64_t{size->height} - placed->height;
    x = std::clamp<std::int64_t>(position->x, work[0] - m,
                                 std::max<std::int64_t>(work[0] - m, work[2] + m - placed->width));
    y = std::clamp<std::int64_t>(top, work[1] - m,
                                 std::max<std::int64_t>(work[1] - m, work[3] + m - placed->height));
  }
  if (!window
           ->set_size({static_cast<std::uint32_t>(placed->width), static_cast<std::uint32_t>(placed->height)})
           .ok()) {
    return failure(kSizeFailedMessage);
  }
  set_host_shape(*window, placed->width, placed->height, scale, 12, 12);
  if (!window->set_position({saturate32(x), saturate32(y)}).ok()) return failure(kPositionFailedMessage);
  if (!window->set_focusable(activate || label == kCardLabel).ok()) return failure(kStyleFailedMessage);
  // The toolbar floats above every window without ever taking the focus; a refusal is not reported.
  if (toolbar) (void)window->set_always_on_top(true);
  if (show && !visible && !window->show().ok()) return failure(kShowFailedMessage);
  if (activate && !window->set_focus().ok()) return failure(kActivateFailedMessage);
  if (std::abs(height_limit - old_height_limit) > 0.5) publish_selection_state(app);
  return {};
}

Status place_selection_window_at_capture(platform::App& app, std::string_view label, double width,
                                         double height, bool activate, bool show) {
  SelectionRect rect{};
  {
    auto capture = selection_state(app)->capture.lock();
    if (!capture) return failure(kCaptureUnavailableMessage);
    if (!**capture) return failure("选区已失效");
    rect = (**capture)->rect;
  }
  return place_selection_window(app, label, width, height, activate, show, rect, label == kCardLabel);
}

Status place_receipt_notice(platform::App& app, std::int32_t x, std::int32_t y, double width, double height) {
  LARKWELL_TRY(platform::Monitor monitor, monitor_at(app, x, y));
  const SelectionRect work = work_rect(monitor);
  const SelectionRect corner{work[2], work[3], work[2], work[3]};
  auto placed = place_popup_near_anchor(corner, work, std::clamp(width, 140.0, 438.0),
                                        std::clamp(height, 60.0, 180.0), monitor.scale_factor);
  if (!placed) return failure(kNoRoomMessage);
  auto window = app.window(kToolbarLabel);
  if (!window) return failure(kWindowsNotReadyMessage);
  if (!window
           ->set_size({static_cast<std::uint32_t>(placed->width), static_cast<std::uint32_t>(placed->height)})
           .ok()) {
    return failure(kSizeFailedMessage);
  }
  set_host_shape(*window, placed->width, placed->height, monitor.scale_factor, 24, 18);
  if (!window->set_position({placed->x, placed->y}).ok()) return failure(kPositionFailedMessage);
  if (!window->set_focusable(false).ok() || !window->set_always_on_top(true).ok())
    return failure(kStyleFailedMessage);
  return {};
}

}  // namespace larkwell::selection
