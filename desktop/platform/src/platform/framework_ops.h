#pragma once
// The framework's own operations that pages call ("framework:window.set_size", ...), checked
// against the window grants before anything runs. Shared by every host.

#include <string>
#include <string_view>

#include "platform/invoke.h"

namespace larkwell::platform {

class App;

bool is_framework_command(std::string_view command);

// `command` is the full name with its prefix; `caller` the calling page's window label. The answer
// is ok, error, not_allowed (no grant covers the caller) or not_found (no such operation).
InvokeAnswer run_framework_operation(App& app, std::string_view caller, std::string_view command,
                                     const Args& args);

}  // namespace larkwell::platform
