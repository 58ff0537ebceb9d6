#include "floating/floating.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "floating/context_menu.h"
#include "floating/float_drop.h"
#include "floating/float_placement.h"
#include "floating/float_pointer.h"
#include "floating/float_watch.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "store/settings_rows.h"
#include "windows/main_window.h"

namespace larkwell {

using platform::Json;

namespace {

constexpr std::array<std::string_view, 4> kTaskIntents = {"due", "edit", "steps", "reminder"};

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The opening failed while the ball's panel wanted the focus: give the ball its focus back, so
// that it does not sit open without it. Nothing here is reported; the opening's own failure is.
void refocus_floating_window(platform::App& app, FloatingState& state) {
  auto ball = app.window(kFloatingWindowLabel);
  if (!ball) return;
  auto has_focus = app.run_on_window_thread([ball] {
    (void)ball->show();
    (void)ball->set_focus();
    auto focused = ball->is_focused();
    return focused.ok() && *focused;
  });
  if (has_focus && *has_focus) (void)record_focus_change(state, true);
}

platform::WindowConfig floating_window_config() {
  platform::WindowConfig w;
  w.label = kFloatingWindowLabel;
  w.url = "index.html?window=floating";
  w.title = "Larkwell 浮球";
  w.visible = false;  // the refresh shows it when the ball is enabled
  w.decorations = false;
  w.shadow = false;
  w.resizable = w.maximizable = w.minimizable = false;
  w.transparent = true;
  w.shape_to_paint = true;
  w.cut_when_composited = true;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.focus = false;
  w.file_drop = true;
  return w;
}

}  // namespace

Status create_floating_window(platform::App& app) {
  LARKWELL_TRY(std::shared_ptr<platform::Window> ball, app.create_window(floating_window_config()));
  place_floating_window_at_start(app, *ball);
  // It covers nothing until the ball page says where the ball is: a screen without a compositor
  // would show the whole work area opaque. Nothing else depends on it, so a failure is ignored.
  (void)ball->set_shape(std::vector<platform::Rect>{});
  ClickThroughResult through = apply_click_through(*ball, true);
  if (through.outcome == ClickThroughOutcome::failed) return fail("浮球穿透初始化失败");
  FloatingState& state = app.state<FloatingState>();
  state.click_through.store(true);
  {
    auto visible = ball->is_visible();
    std::lock_guard lock(state.shown_mutex);
    state.shown = visible && *visible;
  }
  start_floating_watch(app, state);
  return {};
}

namespace {

Result<AppSettings> read_ball_settings(platform::App& app) {
  return with_storage(app, "浮球无法读取任务",
                      [](OpenStorage& open) { return load_app_settings(open.connection); });
}

// Whether a ball that was shown already is told to reload: not when nothing it reads changed.
enum class ShownBall { reloads, stays };

// The ball as `enabled` says, from settings just read. A shown ball's reload carries `change` (the
// payload of `larkwell-data-changed`), by which it reads only the rows a change names; one that was
// hidden read nothing meanwhile and is told to read everything (null).
Status bring_ball_in_line(platform::App& app, bool enabled, ShownBall shown = ShownBall::reloads,
                          const platform::Json& change = nullptr) {
  auto ball = app.window(kFloatingWindowLabel);
  if (!ball) return {};
  if (enabled) {
    auto visible = ball->is_visible();
    if (!visible) return fail("无法读取浮球显示状态");
    if (*visible && shown == ShownBall::stays) return {};
    if (!*visible && !ball->show()) return fail("浮球未能显示");
    if (!app.emit_to(kFloatingWindowLabel, kFloatingRefreshEvent, *visible ? change : platform::Json()))
      return fail("浮球未能刷新");
    (void)app.emit_to(kFloatingPreviewLabel, kFloatingRefreshEvent, nullptr);
    return {};
  }
  FloatingState& state = app.state<FloatingState>();
  if (state.task_edit_active.load()) return {};  // kept until its editor closes
  (void)app.emit(kFloatingCollapseEvent, nullptr);
  if (!ball->hide()) return fail("浮球未能收起");
  return {};
}

// The ball in line with its setting as read now.
Status refresh_ball(platform::App& app, ShownBall shown) {
  if (!app.try_state<StorageState>()) return {};
  LARKWELL_TRY(AppSettings settings, read_ball_settings(app));
  return bring_ball_in_line(app, settings.floating_ball_enabled, shown);
}

}  // namespace

Status refresh_floating_ball(platform::App& app) { return refresh_ball(app, ShownBall::reloads); }

void refresh_floating_ball_after_change(platform::App& app) {
  if (Status refreshed = refresh_floating_ball(app); !refreshed) {
    (void)app.emit(kSystemErrorEvent, platform::Json(refreshed.message()));
  }
}

void refresh_ball_and_tray_after_change(platform::App& app, const DataChange& change) {
  if (!app.try_state<StorageState>()) {
    refresh_floating_ball_after_change(app);
    refresh_tray_menu(app);
    return;
  }
  // Both follow the same settings, and a read of the store after a commit is a tenth of a
  // create's time: one reading for the two, the change's own when it brings one. When it fails
  // the tray keeps its lines.
  // The change's own settings are used where they lie rather than copied.
  std::optional<Result<AppSettings>> read;
  const AppSettings* settings = change.settings;
  if (!settings) {
    read = read_ball_settings(app);
    if (*read) settings = &read->value();
  }
  Status refreshed = settings ? bring_ball_in_line(app, settings->floating_ball_enabled, ShownBall::reloads,
                                                   data_changed_payload(change))
                              : Status(read->error());
  if (!refreshed) (void)app.emit(kSystemErrorEvent, platform::Json(refreshed.message()));
  if (settings) refresh_tray_menu_from(app, *settings);
}

Status follow_main_window_change(platform::App& app) { return refresh_ball(app, ShownBall::stays); }

void follow_main_window_in_background(platform::App& app) {
  (void)app.spawn_blocking([&app] { (void)follow_main_window_change(app); });
}

Status set_floating_enabled(platform::App& app, bool enabled) {
  FloatingState& state = app.state<FloatingState>();
  if (!enabled && state.task_edit_active.load()) return fail("请先保存或关闭浮球日期设置，再关闭浮球");
  Status saved = with_storage(app, "浮球无法保存设置", [enabled](OpenStorage& open) -> Status {
    nlohmann::json patch = {{"floatingBallEnabled", enabled}};
    LARKWELL_TRY_STATUS(update_app_settings(open.connection, patch));
    return {};
  });
  if (!saved) return saved;
  (void)app.emit(kDataChangedEvent, nullptr);
  (void)app.emit(kFloatingEnabledEvent, platform::Json(enabled));
  return refresh_floating_ball(app);
}

void handle_floating_window_event(platform::Window& window, platform::WindowEvent& event) {
  using platform::WindowEventKind;
  platform::App& app = window.app();
  FloatingState& state = app.state<FloatingState>();
  switch (event.kind()) {
    case WindowEventKind::focus_changed: {
      FocusChange change = record_focus_change(state, event.focused);
      if (change.blur_check_due) schedule_blur_collapse(app, change.generation);
      return;
    }
    case WindowEventKind::scale_factor_changed: {
      bool dragging = false;
      if (auto pointer = state.pointer_active.lock()) dragging = **pointer;
      if (dragging) return;
      (void)app.emit(kFloatingCollapseEvent, nullptr);
      if (auto ball = app.window(kFloatingWindowLabel)) {
        fit_float_to_current_monitor(app, *ball);
        queue_pointer_pass(app, ball);
      }
      return;
    }
    case WindowEventKind::visibility_changed: {
      {
        std::lock_guard lock(state.shown_mutex);
        state.shown = event.visible;
      }
      state.shown_changed.notify_all();
      // The pointer may already be over the ball where it shows.
      if (event.visible) queue_pointer_pass(app, app.window(kFloatingWindowLabel));
      return;
    }
    case WindowEventKind::destroyed:
    case WindowEventKind::page_load_started:
      state.task_edit_active.store(false);
      return;
    case WindowEventKind::covered_changed:
      set_ball_covered(app, state, event.covered);
      return;
    case WindowEventKind::showing_changed:
      set_ball_showing(app, state, event.showing);
      return;
    case WindowEventKind::file_drag:
      if (!handle_float_drag(app, event.drag_phase)) event.refuse_drag();
      return;
    case WindowEventKind::file_drop:
      handle_float_drop(app, event.paths, event.position.x, event.position.y);
      return;
    default:
      return;
  }
}

void handle_run_event(platform::App& app, platform::RunEvent& event) {
  if (event.kind() != platform::RunEventKind::exit_requested) return;
  auto state = app.try_state<FloatingState>();
  if (!state || !state->task_edit_active.load()) return;
  event.prevent_exit();
  if (auto ball = app.window(kFloatingWindowLabel)) {
    (void)ball->show();
    (void)ball->set_focus();
  }
}

void handle_tray_icon_event(platform::App& app, const platform::TrayEvent& event) {
  using platform::TrayEventKind;
  if (event.kind == TrayEventKind::right_up) {
    Status opened = open_context_menu(app, false, event.pointer.x, event.pointer.y, false);
    if (!opened) (void)app.emit(kSystemErrorEvent, platform::Json(opened.message()));
  } else if (event.kind == TrayEventKind::menu_item) {
    // Off the window thread: an action may wait for it (revealing the main window).
    (void)app.spawn_blocking([&app, item = event.item] { (void)handle_tray_menu_choice(app, item); });
  } else if (event.kind == TrayEventKind::left_up || event.kind == TrayEventKind::left_double_click) {
    reveal_main_or_report(app);
  }
}

bool collapse_after_blur(FloatingState& state, std::uint64_t generation, platform::App& app) {
  auto handover = state.window_handover.lock();
  if (!handover) return false;
  const WindowHandover& h = **handover;
  if (h.phase != HandoverPhase::idle || h.generation != generation || !state.expanded.load() ||
      !state.focus_requested.load() || state.focused.load()) {
    return false;
  }
  (void)app.emit(kFloatingCollapseEvent, nullptr);
  return true;
}

void schedule_blur_collapse(platform::App& app, std::uint64_t generation) {
  (void)app.spawn_blocking([&app, generation] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (auto state = app.try_state<FloatingState>()) (void)collapse_after_blur(*state, generation, app);
  });
}

Status toggle_main_from_float(platform::App& app) {
  if (!is_main_window_showing(app))
    return open_main_window_with_intent(app, std::nullopt, false, true, std::nullopt);
  auto main = app.window(kMainWindowLabel);
  if (!main) return fail("待办窗口不可用");
  if (!main->hide()) return fail("面板未能收起");
  (void)app.emit(kMainVisibilityEvent, platform::Json(false));
  return {};
}

FocusChange record_focus_change(FloatingState& state, bool focused) {
  state.focused.store(focused);
  auto handover = state.window_handover.lock();
  if (!handover) return {};
  WindowHandover& h = **handover;
  if (focused) {
    if (h.phase == HandoverPhase::refocus) {
      h.phase = HandoverPhase::idle;
      ++h.generation;
    }
    return {false, h.generation};
  }
  return {h.phase == HandoverPhase::idle, h.generation};
}

Status open_main_with_task_action(platform::App& app, const std::optional<std::string>& task_id,
                                  bool settings, const std::optional<std::string>& intent) {
  if (intent && std::find(kTaskIntents.begin(), kTaskIntents.end(), *intent) == kTaskIntents.end()) {
    return fail(std::string(kUnknownTaskIntentMessage));
  }
  return open_main_window_with_intent(app, task_id, settings, false, intent);
}

Status open_main_window_with_intent(platform::App& app, const std::optional<std::string>& task_id,
                                    bool settings, bool restore, const std::optional<std::string>& intent) {
  using namespace std::chrono;
  const auto since_epoch = wall_now().time_since_epoch();
  if (since_epoch < decltype(since_epoch)::zero()) return fail(std::string(kClockBeforeEpochMessage));
  const auto request_id = static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count());
  Json payload = Json::object();
  payload["taskId"] = optional_text(task_id);
  payload["intent"] = optional_text(intent);
  payload["settings"] = settings;
  payload["pending"] = !settings && !task_id && !restore;
  payload["restore"] = restore;
  payload["requestId"] = request_id;

  FloatingState& state = app.state<FloatingState>();
  const bool panel_wanted_focus = state.expanded.load() && state.focus_requested.load();

  {
    auto handover = state.window_handover.lock();
    if (!handover) return fail(std::string(kHandoverUnavailableMessage));
    WindowHandover& h = **handover;
    if (h.opening) return fail(std::string(kOpeningInProgressMessage));
    h.phase = HandoverPhase::opening;
    h.opening = true;
    ++h.generation;
  }

  // No handover lock is held from here to the next block: revealing waits for the window thread,
  // whose focus handling takes that lock too.
  Status result;
  if (Status revealed = reveal_main_window(app); !revealed) {
    result = fail(std::string(kRevealFailedPrefix) + revealed.message());
  } else if (!app.emit_to(kMainWindowLabel, kOpenEvent, payload)) {
    result = fail(std::string(kOpenEventFailedMessage));
  }
  const bool refocus = !result && panel_wanted_focus;

  {
    auto handover = state.window_handover.lock();
    // A broken lock leaves `opening` set: later openings are refused rather than racing.
    if (!handover) return fail(std::string(kHandoverUnavailableMessage));
    ++(*handover)->generation;
    (*handover)->phase = refocus ? HandoverPhase::refocus : HandoverPhase::idle;
  }

  if (result)
    (void)app.emit(kFloatingCollapseEvent, nullptr);
  else if (refocus)
    refocus_floating_window(app, state);

  if (auto handover = state.window_handover.lock()) (*handover)->opening = false;
  return result;
}

}  // namespace larkwell
