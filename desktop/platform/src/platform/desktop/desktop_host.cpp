#include "platform/desktop/desktop_host.h"

#include "platform/desktop/desktop_app.h"

namespace larkwell::platform::desktop {

HostBuilder desktop_host_builder(std::filesystem::path web_extensions) {
  HostBuilder builder;
  builder.available = display_available;
  builder.build = [web_extensions = std::move(web_extensions)](AppSpec spec) -> Result<std::unique_ptr<App>> {
    if (spec.web_extensions.empty()) spec.web_extensions = web_extensions;
    LARKWELL_TRY(std::unique_ptr<DesktopApp> app, DesktopApp::build(std::move(spec)));
    return std::unique_ptr<App>(std::move(app));
  };
  return builder;
}

}  // namespace larkwell::platform::desktop
