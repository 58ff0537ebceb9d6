#pragma once
// The desktop host as the runner takes it: available where an X display can be opened.

#include "platform/host_builder.h"

namespace larkwell::platform::desktop {

HostBuilder desktop_host_builder();

}  // namespace larkwell::platform::desktop
