#include "floating/context_menu.h"

#include <algorithm>
#include <array>

#include "floating/float_placement.h"
#include "floating/floating.h"
#include "kit/commands.h"
#include "kit/events.h"
#include "kit/storage_state.h"
#include "store/settings_rows.h"
#include "windows/main_window.h"
#include "windows/popup_placement.h"
#include "windows/window_flags.h"
#include "windows/window_shape.h"

namespace larkwell {

using platform::Json;

namespace {

constexpr std::string_view kMenuStateUnavailable = "菜单状态不可用";
constexpr std::string_view kMenuActionUnavailable = "菜单操作不可用";

constexpr std::array<std::string_view, 7> kBallMenuActions = {
    "pin", "main", "dismiss", "floating", "settings", "pomodoro", "pomodoro-stop"};

// Runs `body(settings)` under the store lock; `broken` when the lock is unusable.
template <class Body>
auto with_settings(platform::App& app, std::string_view broken, Body&& body)
    -> decltype(body(std::declval<OpenStorage&>(), std::declval<AppSettings&>())) {
  using R = decltype(body(std::declval<OpenStorage&>(), std::declval<AppSettings&>()));
  return with_storage(app, broken, [&](OpenStorage& open) -> R {
    LARKWELL_TRY(AppSettings settings, load_app_settings(open.connection));
    return body(open, settings);
  });
}

Result<bool> read_floating_ball_enabled(platform::App& app) {
  return with_settings(app, "浮球无法读取设置",
                       [](OpenStorage&, AppSettings& s) -> Result<bool> { return s.floating_ball_enabled; });
}

bool main_window_visible_for_menu(platform::App& app) {
  auto main = app.window(kMainWindowLabel);
  if (!main) return false;
  auto visible = main->is_visible();
  if (!visible || !*visible) return false;
  auto minimized = main->is_minimized();
  return !minimized || !*minimized;
}

Status send_pomodoro(platform::App& app, const char* action) {
  if (!app.emit_to(kFloatingWindowLabel, kFloatingPomodoroEvent, Json{{"action", action}})) {
    return fail("番茄钟指令未能送达浮球");
  }
  return {};
}

Status toggle_pin(platform::App& app, const MenuSnapshot& snapshot) {
  const bool pinned = !snapshot.pinned_to_desktop;
  if (pinned && !snapshot.main_visible) reveal_main_or_report(app);
  LARKWELL_TRY(
      std::string window_level,
      with_settings(
          app, "菜单无法保存设置", [pinned](OpenStorage& open, AppSettings& s) -> Result<std::string> {
            LARKWELL_TRY_STATUS(update_app_settings(open.connection, {{"pinnedToDesktop", pinned}}));
            return s.window_level;
          }));
  (void)app.emit(kDataChangedEvent, nullptr);
  set_main_window_flags(app, pinned, pinned || window_level == "top");
  apply_main_window_flags(app);
  (void)app.emit_to(kFloatingWindowLabel, kFloatingPinEvent, Json{{"pinned", pinned}});
  return {};
}

Status carry_out(platform::App& app, const MenuSnapshot& snapshot, const std::string& action) {
  if (action == "dismiss") return {};
  if (action == "main") {
    if (!snapshot.main_visible) {
      reveal_main_or_report(app);
      return {};
    }
    auto main = app.window(kMainWindowLabel);
    if (!main) return fail("待办窗口不可用");
    if (!main->hide()) return fail("窗口未能收起");
    (void)app.emit(kMainVisibilityEvent, Json(false));
    return {};
  }
  if (action == "floating") {
    if (snapshot.floating) return set_floating_enabled(app, false);
    LARKWELL_TRY(bool enabled, read_floating_ball_enabled(app));
    return set_floating_enabled(app, !enabled);
  }
  if (action == "settings") return open_main_with_task_action(app, std::nullopt, true, std::nullopt);
  if (action == "pomodoro") return send_pomodoro(app, "advance");
  if (action == "pomodoro-stop") return send_pomodoro(app, "stop");
  if (action == "pin") return toggle_pin(app, snapshot);
  if (action == "quit") {
    app.request_exit(0);
    return {};
  }
  return fail(std::string(kMenuActionUnavailable));
}

}  // namespace

Json menu_snapshot_json(const MenuSnapshot& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["floating"] = s.floating;
  j["mainVisible"] = s.main_visible;
  j["floatingEnabled"] = s.floating_enabled;
  j["theme"] = s.theme;
  j["panelPalette"] = s.panel_palette;
  j["pinnedToDesktop"] = s.pinned_to_desktop;
  return j;
}

Status create_context_menu_window(platform::App& app) {
  platform::WindowConfig w;
  w.label = kContextMenuLabel;
  w.url = "index.html?window=context-menu";
  w.title = "Larkwell 菜单";
  w.width = 196;
  w.height = 212;
  w.visible = false;
  w.decorations = false;
  w.shadow = false;
  w.resizable = w.maximizable = w.minimizable = false;
  w.transparent = true;
  w.always_on_top = true;
  // In front of the ball, which a window manager may raise above every other window it keeps on
  // top while the ball has the focus, as a click on it gives it.
  w.owner = std::string(kFloatingWindowLabel);
  w.skip_taskbar = true;
  w.focus = false;
  w.file_drop = false;
  LARKWELL_TRY(std::shared_ptr<platform::Window> window, app.create_window(w));
  (void)window;
  return {};
}

namespace {

// The settings' part of what a menu shows.
MenuSnapshot menu_looks(const AppSettings& s) {
  MenuSnapshot looks;
  looks.theme = s.theme;
  looks.panel_palette = s.panel_palette;
  looks.pinned_to_desktop = s.pinned_to_desktop;
  looks.floating_enabled = s.floating_ball_enabled;
  return looks;
}

// The rest of it, the main window's state asked for without the store lock.
MenuSnapshot with_window_state(platform::App& app, bool floating, MenuSnapshot snapshot) {
  snapshot.floating = floating;
  snapshot.main_visible = main_window_visible_for_menu(app);
  return snapshot;
}

// What a menu opened now shows, without a number.
Result<MenuSnapshot> read_menu_state(platform::App& app, bool floating) {
  // One reading of the settings for all of it: the tray's menu is made again after every change.
  LARKWELL_TRY(MenuSnapshot looks, with_settings(app, "菜单无法读取设置",
                                                 [](OpenStorage&, AppSettings& s) -> Result<MenuSnapshot> {
                                                   return menu_looks(s);
                                                 }));
  return with_window_state(app, floating, std::move(looks));
}

}  // namespace

std::vector<platform::TrayMenuItem> tray_menu_lines(const MenuSnapshot& s) {
  return {
      {"main", s.main_visible ? "隐藏面板" : "打开面板"},
      {"floating", s.floating_enabled ? "隐藏浮球" : "显示浮球"},
      {"pin", s.pinned_to_desktop ? "退出贴在桌面" : "贴在桌面"},
      {"", ""},
      {"settings", "设置..."},
      {"", ""},
      {"quit", "退出应用"},
  };
}

void refresh_tray_menu(platform::App& app) {
  if (auto snapshot = read_menu_state(app, false)) (void)app.tray().set_menu(tray_menu_lines(*snapshot));
}

void refresh_tray_menu_from(platform::App& app, const AppSettings& settings) {
  (void)app.tray().set_menu(tray_menu_lines(with_window_state(app, false, menu_looks(settings))));
}

void refresh_tray_menu_in_background(platform::App& app) {
  (void)app.spawn_blocking([&app] { refresh_tray_menu(app); });
}

Status handle_tray_menu_choice(platform::App& app, const std::string& action) {
  const auto lines = tray_menu_lines(MenuSnapshot{});
  if (action.empty() || std::none_of(lines.begin(), lines.end(),
                                     [&](const platform::TrayMenuItem& l) { return l.id == action; })) {
    return fail(std::string(kMenuActionUnavailable));
  }
  Status done = [&]() -> Status {
    LARKWELL_TRY(MenuSnapshot snapshot, read_menu_state(app, false));
    return carry_out(app, snapshot, action);
  }();
  if (!done) (void)app.emit_to(kMainWindowLabel, kSystemErrorEvent, Json(done.message()));
  refresh_tray_menu(app);
  return done;
}

Status open_context_menu(platform::App& app, bool floating, double x, double y, bool pomodoro_running) {
  auto window = app.window(kContextMenuLabel);
  if (!window) return fail("菜单窗口不可用");
  if (!window->hide()) return fail("菜单未能收起");
  LARKWELL_TRY(MenuSnapshot snapshot, read_menu_state(app, floating));
  ContextMenuState& state = app.state<ContextMenuState>();
  snapshot.id = state.next_menu_id.fetch_add(1) + 1;

  auto monitors = app.available_monitors();
  if (!monitors) return fail("无法读取菜单屏幕");
  auto monitor = monitor_at(*monitors, round_saturating(x), round_saturating(y));
  if (!monitor) monitor = primary_of(*monitors);
  if (!monitor) return fail("无法读取菜单屏幕");
  const double s = monitor->scale_factor;
  const double height = !floating ? 257 : pomodoro_running ? 240 : 206;
  const std::int64_t w = round_saturating(196 * s), h = round_saturating(height * s),
                     m = round_saturating(24 * s);
  const platform::PhysicalPosition at =
      place_menu_window(round_saturating(x), round_saturating(y), w, h, monitor->work_area, m, !floating);
  if (!window->set_size({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}))
    return fail("菜单大小未能更新");
  // Without a compositor the clear margin around the panel would show as an opaque box.
  (void)window->set_shape(std::vector<platform::Rect>{inset_rect(w, h, m, m)});
  if (!window->set_position(at)) return fail("菜单未能定位");
  {
    auto pending = state.pending_menu.lock();
    if (!pending) return fail(std::string(kMenuStateUnavailable));
    **pending = snapshot;
  }
  if (floating) (void)app.emit_to(kFloatingWindowLabel, kFloatingMenuEvent, Json(true));
  if (!app.emit_to(kContextMenuLabel, kMenuOpenEvent, menu_snapshot_json(snapshot)))
    return fail("菜单未能打开");
  return {};
}

Status open_float_context_menu(platform::App& app, bool pomodoro_running) {
  if (!app.window(kFloatingWindowLabel)) return fail("浮球窗口不可用");
  auto pointer = app.cursor_position();
  if (!pointer) return fail("无法读取菜单位置");
  return open_context_menu(app, true, pointer->x, pointer->y, pomodoro_running);
}

Status present_context_menu(platform::App& app, std::uint64_t id) {
  {
    auto pending = app.state<ContextMenuState>().pending_menu.lock();
    if (!pending) return fail(std::string(kMenuStateUnavailable));
    if (!**pending || (**pending)->id != id) return {};
  }
  auto window = app.window(kContextMenuLabel);
  if (!window) return fail("菜单窗口不可用");
  if (!window->show()) return fail("菜单未能显示");
  if (!window->set_focus()) return fail("菜单未能获取焦点");
  return {};
}

Result<Json> read_context_menu_snapshot(platform::App& app) {
  auto pending = app.state<ContextMenuState>().pending_menu.lock();
  if (!pending) return fail(std::string(kMenuStateUnavailable));
  if (!**pending) return Json(nullptr);
  return menu_snapshot_json(***pending);
}

Status hide_context_menu(platform::App& app) {
  {
    auto pending = app.state<ContextMenuState>().pending_menu.lock();
    if (!pending) return fail(std::string(kMenuStateUnavailable));
    **pending = std::nullopt;
  }
  (void)app.emit_to(kFloatingWindowLabel, kFloatingMenuEvent, Json(false));
  if (auto window = app.window(kContextMenuLabel); window && !window->hide()) return fail("菜单未能收起");
  return {};
}

Status handle_menu_action(platform::App& app, std::uint64_t id, const std::string& action) {
  std::optional<MenuSnapshot> snapshot;
  {
    auto pending = app.state<ContextMenuState>().pending_menu.lock();
    if (!pending) return fail(std::string(kMenuStateUnavailable));
    snapshot = **pending;
  }
  if (!snapshot || snapshot->id != id) return {};
  if (snapshot->floating &&
      std::find(kBallMenuActions.begin(), kBallMenuActions.end(), action) == kBallMenuActions.end()) {
    return fail(std::string(kMenuActionUnavailable));
  }
  LARKWELL_TRY_STATUS(hide_context_menu(app));
  Status done = carry_out(app, *snapshot, action);
  if (!done) (void)app.emit_to(kMainWindowLabel, kSystemErrorEvent, Json(done.message()));
  return done;
}

void handle_menu_window_event(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind() != platform::WindowEventKind::focus_changed) return;
  ContextMenuState& state = window.app().state<ContextMenuState>();
  std::uint64_t open = 0;
  {
    auto pending = state.pending_menu.lock();
    if (pending && **pending) open = (**pending)->id;
  }
  if (event.focused) {
    state.focused_menu = open;
    return;
  }
  // The focus a closed menu had may be reported lost only once the next one is opening.
  if (open != 0 && state.focused_menu.load() == open) (void)hide_context_menu(window.app());
}

}  // namespace larkwell
