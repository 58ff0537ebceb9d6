#pragma once
// The desktop host as the runner takes it: available where an X display can be opened.

#include <filesystem>

#include "platform/host_builder.h"

namespace larkwell::platform::desktop {

// Its web process loads the extensions in `web_extensions`, unless the spec names a folder.
HostBuilder desktop_host_builder(std::filesystem::path web_extensions);

}  // namespace larkwell::platform::desktop
