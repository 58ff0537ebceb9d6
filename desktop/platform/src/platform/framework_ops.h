#pragma once
// The framework's own operations that pages call ("framework:window.set_size", ...), checked
// against the window grants before anything runs. Shared by every host.

#include <string>
#include <string_view>

#include "platform/invoke.h"

namespace larkwell::platform {

class App;

struct FrameworkAnswer {
  enum class Kind {
    ok,           // value is the result
    error,        // value is the error text
    not_allowed,  // no grant covers the caller
    not_found,    // no such operation
  };
  Kind kind = Kind::ok;
  Json value;
};

bool is_framework_command(std::string_view command);

// `command` is the full name with its prefix; `caller` the calling page's window label.
FrameworkAnswer run_framework_operation(App& app, std::string_view caller, std::string_view command, const Args& args);

}  // namespace larkwell::platform
