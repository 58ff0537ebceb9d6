#pragma once
// Where larkwell-desktop begins: the choice of role, the start-up of the GUI and the hand-over of
// a second start.

#include <string>
#include <vector>

#include "platform/app.h"

namespace larkwell {

// The program's main: the process's exit code.
int app_main(const std::vector<std::string>& args);

// The GUI start-up and its event loop; returns the exit code.
int run(const std::vector<std::string>& args);

// The application as the host builds it: context, facilities, set-up, handlers and router.
platform::AppSpec build_app_spec(platform::AppContext context, std::vector<std::string> args);

// A second start of the program: its arguments arrive here.
void on_second_instance(platform::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace larkwell
