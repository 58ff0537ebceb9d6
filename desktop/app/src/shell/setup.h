#pragma once
// The set-up step that the host runs once, on the window thread, while it builds the application.

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/app.h"

namespace larkwell {

inline constexpr const char* kShowAfterUpdateSwitch = "--show-after-update";
inline constexpr const char* kTrayTooltip = "Larkwell";

Status setup_app(platform::App& app);

// Whether the main window shows at start: always with `startMinimized` off, else only after an
// update (`args` after the program path).
bool launched_after_update(bool start_minimized, const std::vector<std::string>& args_after_program);

}  // namespace larkwell
