#include "shell/setup.h"

#include <algorithm>

#include "base/log.h"
#include "capture_shortcut/shortcut_commands.h"
#include "diagnostics/diagnostics_commands.h"
#include "feedback/feedback_send.h"
#include "feedback/unread_monitor.h"
#include "files/autobackup.h"
#include "files/pending_files.h"
#include "floating/context_menu.h"
#include "floating/float_diagnostics.h"
#include "floating/float_drop.h"
#include "floating/float_listeners.h"
#include "floating/floating.h"
#include "kit/commands.h"
#include "kit/listeners.h"
#include "kit/storage_state.h"
#include "official/official_session.h"
#include "official/official_state.h"
#include "recognition/smart_arrange.h"
#include "reminders/reminder_scheduler.h"
#include "selection_capture/start.h"
#include "selection_capture/view.h"
#include "settings/app_info.h"
#include "shell/embedded_images.h"
#include "store/settings_rows.h"
#include "sync/sync_run.h"
#include "updates/safe_exit.h"
#include "updates/update_cache.h"
#include "updates/update_state.h"
#include "windows/main_window.h"
#include "windows/webview_menu_filter.h"
#include "windows/window_flags.h"
#include "windows/window_geometry.h"

namespace larkwell {

bool launched_after_update(bool start_minimized, const std::vector<std::string>& args_after_program) {
  if (!start_minimized) return true;
  return std::find(args_after_program.begin(), args_after_program.end(), kShowAfterUpdateSwitch) !=
         args_after_program.end();
}

Status setup_app(platform::App& app) {
  // 1. The default data folder.
  LARKWELL_TRY(std::filesystem::path app_data, app.app_data_dir());
  const std::filesystem::path data_folder = app_data / "data";

  // 2, 3. The store, or the error that kept it from opening, and the managed states.
  auto storage = std::make_shared<StorageState>(open_storage_slot(data_folder));
  app.manage(storage);
  app.manage(std::make_shared<SafeExitState>());
  app.manage(std::make_shared<PendingFiles>());
  app.manage(std::make_shared<DataChangeListeners>());
  app.manage(std::make_shared<WindowListeners>());
  app.manage(std::make_shared<UnsavedInputChecks>());
  app.manage(std::make_shared<FloatingState>());
  app.manage(std::make_shared<FloatDragState>());
  auto geometry = std::make_shared<WindowGeometryState>();
  app.manage(geometry);
  app.manage(std::make_shared<ContextMenuState>());
  app.manage(std::make_shared<WindowFlagsState>());
  app.manage(std::make_shared<OfficialServiceState>());
  // After a sign-out: no unread replies for anyone, then the official smart arrangement off.
  on_official_sign_out(app, [](platform::App& signed_out) {
    emit_feedback_unread(signed_out, "", FeedbackUnreadSnapshot{}, false);
    return Status{};
  });
  on_official_sign_out(app, disable_official_smart_arrange);
  // The ring, which the official client and the other operations know as their sink.
  std::shared_ptr<DiagnosticsState> diagnostics = new_diagnostics_state(app);
  app.manage(diagnostics);
  app.manage(std::static_pointer_cast<DiagnosticsSink>(diagnostics));
  attach_diagnostics_file(app);
  app.manage(std::make_shared<FeedbackSendState>());
  app.manage(std::make_shared<SyncRunMemory>());
  app.manage(std::make_shared<FeedbackMonitorState>());
  app.manage(std::make_shared<UpdateState>());
  // Installer files that an earlier run left behind; failures do not matter here.
  clean_update_cache(app);
  // Who hears what, before any window opens.
  listen_for_ball_windows(app);
  selection::listen_for_selection_windows(app);

  // The companions of the main window: the floating ball (its failure ends set-up), the context
  // menu, the web engine's menu filter and the main window's flags.
  set_window_geometry_path(*geometry, data_folder);
  LARKWELL_TRY_STATUS(create_floating_window(app));
  if (auto snapshot = snapshot_floating_diagnostics(app)) {
    record_floating_snapshot(app, diagnostics::FloatingReportReason::startup, *snapshot);
  }
  LARKWELL_TRY_STATUS(create_context_menu_window(app));
  set_webview_menu_policy(app, kMainWindowLabel, platform::ContextMenuPolicy::editing);
  set_webview_menu_policy(app, kFloatingWindowLabel, platform::ContextMenuPolicy::none);
  set_webview_menu_policy(app, kContextMenuLabel, platform::ContextMenuPolicy::none);
  set_panel_opacity(app, 100);
  start_window_flags_thread(app);
  selection::setup_selection_capture(app);
  capture::register_saved_selection_shortcut(app);

  // 11. The start-up setting; no store or unreadable settings count as startMinimized off.
  if (storage_broken(app)) return fail("无法读取启动设置");
  const bool start_minimized = peek_storage(app, [](OpenStorage& open) {
                                 auto settings = load_app_settings(open.connection);
                                 return settings && settings->start_minimized;
                               }).value_or(false);

  // 12. The tray icon.
  platform::TrayConfig tray;
  tray.icon = load_tray_icon();
  tray.tooltip = kTrayTooltip;
  tray.on_event = [&app](const platform::TrayEvent& e) { handle_tray_icon_event(app, e); };
  LARKWELL_TRY_STATUS(app.tray().create(std::move(tray)));
  // The lines of the menu that panels draw themselves follow the settings and the main window
  // (after a change, through the ball's listener).
  refresh_tray_menu(app);

  // 13. The main window, when the configuration created one.
  if (auto main = app.window(kMainWindowLabel)) {
    // Without it the window still works; the task bar shows no picture for it.
    if (Status set = main->set_icon(load_app_logo()); !set) {
      log_warning("窗口图标未能设置: " + set.message());
    }
    restore_main_window_geometry(app, data_folder);
    const auto& args = app.args();
    std::vector<std::string> after_program(args.empty() ? args.begin() : args.begin() + 1, args.end());
    if (launched_after_update(start_minimized, after_program)) {
      LARKWELL_TRY_STATUS(main->show());
      (void)main->set_focus();
    }
  }

  // 14. The reminder scheduler and the automatic backups, once, for the rest of the run.
  if (Status started = start_reminder_scheduler(app); !started) {
    log_warning("提醒无法启动: " + started.message());
  }
  if (Status started = start_auto_backup_thread(app); !started) {
    log_warning("[autobackup] " + started.message());
  }

  // 15. The feedback unread monitor, once, for the rest of the run.
  start_feedback_monitor(app);

  // Last: the ball shows when it is enabled.
  (void)refresh_floating_ball(app);
  // After the last read of the store on this thread, which would wait for it.
  prepare_app_info(app);
  return {};
}

}  // namespace larkwell
