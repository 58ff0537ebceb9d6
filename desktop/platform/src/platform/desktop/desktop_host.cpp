#include "platform/desktop/desktop_host.h"

#include "platform/desktop/desktop_app.h"

namespace larkwell::platform::desktop {

HostBuilder desktop_host_builder() {
  HostBuilder builder;
  builder.available = display_available;
  builder.build = [](AppSpec spec) -> Result<std::unique_ptr<App>> {
    LARKWELL_TRY(std::unique_ptr<DesktopApp> app, DesktopApp::build(std::move(spec)));
    return std::unique_ptr<App>(std::move(app));
  };
  return builder;
}

}  // namespace larkwell::platform::desktop
