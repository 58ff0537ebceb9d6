#pragma once
// The pointer hook on X11: XInput2 raw button events on the root window of $DISPLAY, which arrive
// whichever program the pointer is over and also while another client holds a grab.

#include <memory>

#include "platform/pointer_hook.h"

namespace larkwell::platform::linux_desktop {

// Xlib must be made thread-safe before any connection opens, and the X extension libraries set up
// once and kept (through one connection held open to the end): call this first in a process whose
// threads each open their own.
void init_x11_threads();

// Constructing it never fails; install() tells whether it can watch.
std::unique_ptr<PointerHook> make_pointer_hook();

}  // namespace larkwell::platform::linux_desktop
