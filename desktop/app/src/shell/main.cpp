#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/desktop_host.h"
#include "platform/linux/pointer_hook.h"
#include "platform/xdg_services.h"
#include "shell/program.h"

namespace {

// The desktop host's web-process extension lies in the program's library folder, at this path from
// the program (the build's and the install's alike).
std::filesystem::path web_extensions() {
  auto program = larkwell::platform::current_program_path();
  if (!program) return {};
  return (program->parent_path() / LARKWELL_WEB_EXTENSIONS_FROM_PROGRAM).lexically_normal();
}

}  // namespace

// The one place that links the desktop host and the Linux services into the program.
int main(int argc, char** argv) {
  namespace desktop = larkwell::platform::desktop;
  namespace linux_desktop = larkwell::platform::linux_desktop;
  const larkwell::DesktopParts parts{desktop::desktop_host_builder(web_extensions()),
                                     {linux_desktop::init_x11_threads, linux_desktop::make_pointer_hook}};
  return larkwell::app_main(std::vector<std::string>(argv, argv + argc), parts);
}
