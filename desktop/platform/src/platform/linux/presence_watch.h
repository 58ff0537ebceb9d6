#pragma once
// The person at the machine on X11: XInput2 raw pointer events for the pointer's motion and
// buttons, the SYNC extension's IDLETIME counter for the time since the last input, and the
// screen saver extension's notices, all on one connection of the watch's own.

#include <memory>

#include "platform/desktop_input.h"

namespace larkwell::platform::linux_desktop {

std::unique_ptr<PresenceWatch> make_x11_presence_watch();

}  // namespace larkwell::platform::linux_desktop
