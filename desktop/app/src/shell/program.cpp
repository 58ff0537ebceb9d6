#include "shell/program.h"

#include <algorithm>
#include <csignal>

#include "base/log.h"
#include "capture_shortcut/shortcut_commands.h"
#include "floating/floating.h"
#include "kit/app_context.h"
#include "platform/runner/runner.h"
#include "selection_capture/start.h"
#include "shell/context_thread.h"
#include "shell/roles.h"
#include "shell/router.h"
#include "shell/setup.h"
#include "shell/webview_runtime.h"
#include "updates/safe_exit.h"
#include "windows/main_window.h"
#include "windows/window_events.h"

namespace larkwell {

void on_second_instance(platform::App& app, const std::vector<std::string>& args, const std::string& cwd) {
  // An installer's exit request is consumed whether or not it was valid; any other second start
  // brings the main window forward.
  if (handle_safe_exit_request(app, args, cwd)) return;
  reveal_main_or_report(app);
}

platform::AppSpec build_app_spec(platform::AppContext context, std::vector<std::string> args) {
  platform::AppSpec spec;
  spec.context = std::move(context);
  spec.args = std::move(args);
  spec.autostart = {"Larkwell", {"--autostart"}};
  spec.on_second_instance = on_second_instance;
  spec.setup = setup_app;
  spec.on_window_event = handle_window_event;
  spec.on_run_event = [](platform::App& app, platform::RunEvent& event) {
    handle_run_event(app, event);
    if (event.kind() == platform::RunEventKind::exit) selection::stop_selection_on_exit(app);
  };
  spec.on_hot_key = capture::on_hotkey_pressed;
  spec.invoke = route_invoke;
  return spec;
}

int run(const std::vector<std::string>& args, platform::HostBuilder desktop) {
  if (handle_safe_exit_launch(args)) return 0;
  repair_webview2_runtime(linked_engine_facilities(args));
  // A write to a pipe whose reader has gone is a failed write, not the program's end.
  ::signal(SIGPIPE, SIG_IGN);

  platform::AppSpec spec = build_app_spec(build_context_or_exit(), args);
  auto options = platform::run_options_from_environment();
  if (!options) {
    log_error("Larkwell 无法启动: " + options.message());
    return 101;
  }
  options->desktop = std::move(desktop);
  auto code = platform::run_application(std::move(spec), *options);
  if (!code) {
    log_error("Larkwell 无法启动: " + code.message());
    return 101;
  }
  return *code;
}

int app_main(const std::vector<std::string>& args, const DesktopParts& desktop) {
  if (selection_worker_main(args, desktop.worker)) return 0;
  return run(args, desktop.host);
}

}  // namespace larkwell
