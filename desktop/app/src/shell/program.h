#pragma once
// Where larkwell-desktop begins: the choice of role, the start-up of the GUI and the hand-over of
// a second start.

#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/runner/runner.h"
#include "shell/roles.h"

namespace larkwell {

// What larkwell-desktop carries beside the headless host: the desktop host and what the selection
// worker takes from the desktop session. The program's main hands them in, so that the library
// links neither GTK, WebKit nor X.
struct DesktopParts {
  platform::HostBuilder host;
  WorkerDesktop worker;
};

// The program's main: the process's exit code.
int app_main(const std::vector<std::string>& args, const DesktopParts& desktop);

// The GUI start-up and its event loop, on the desktop host when the session has a display;
// returns the exit code.
int run(const std::vector<std::string>& args, platform::HostBuilder desktop);

// The application as the host builds it: context, facilities, set-up, handlers and router.
platform::AppSpec build_app_spec(platform::AppContext context, std::vector<std::string> args);

// A second start of the program: its arguments arrive here.
void on_second_instance(platform::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace larkwell
