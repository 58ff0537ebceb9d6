#include <string>
#include <vector>

#include "platform/desktop/desktop_host.h"
#include "platform/linux/pointer_hook.h"
#include "shell/program.h"

// The one place that links the desktop host and the Linux services into the program.
int main(int argc, char** argv) {
  namespace desktop = larkwell::platform::desktop;
  namespace linux_desktop = larkwell::platform::linux_desktop;
  const larkwell::DesktopParts parts{desktop::desktop_host_builder(),
                                     {linux_desktop::init_x11_threads, linux_desktop::make_pointer_hook}};
  return larkwell::app_main(std::vector<std::string>(argv, argv + argc), parts);
}
