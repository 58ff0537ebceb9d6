#pragma once
// A host that the program carries beside the headless one, as the runner takes it: the desktop
// host hands one over from its own part, which alone links GTK and WebKit.

#include <functional>
#include <memory>

#include "base/result.h"
#include "platform/app.h"

namespace larkwell::platform {

struct HostBuilder {
  std::function<bool()> available;  // whether this session can run it (a display is there)
  std::function<Result<std::unique_ptr<App>>(AppSpec)> build;
};

}  // namespace larkwell::platform
