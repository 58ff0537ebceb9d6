#include "platform/linux/x_error_trap.h"

#include "platform/linux/x11_headers.h"

namespace larkwell::platform::linux_desktop {
namespace {

std::mutex trap_mutex;
// Written only under trap_mutex; read by the handler, which Xlib calls on the thread that holds it.
Display* trapped_display = nullptr;
int trapped_error = 0;
XErrorHandler previous_handler = nullptr;

int trap_handler(Display* display, XErrorEvent* event) {
  if (display == trapped_display) {
    if (!trapped_error) trapped_error = event->error_code;
    return 0;
  }
  // Another connection's error (GTK's own) is its handler's business.
  return previous_handler ? previous_handler(display, event) : 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : lock_(trap_mutex), display_(display) {
  XSync(display_, False);
  trapped_display = display_;
  trapped_error = 0;
  previous_handler = XSetErrorHandler(trap_handler);
}

XErrorTrap::~XErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_handler);
  previous_handler = nullptr;
  trapped_display = nullptr;
}

int XErrorTrap::first_error() {
  XSync(display_, False);
  return trapped_error;
}

}  // namespace larkwell::platform::linux_desktop
