// Linked into every program of the project (never into a library): blocks the termination signals
// before anything else of the process runs. main() comes too late: the shared libraries' own
// constructors run before it, and WebKit's allocator starts its scavenger thread while
// libwebkit2gtk loads, with the mask the process had; the kernel then hands a TERM to that thread,
// whose default action ends the program with no clean-up. The dynamic loader runs a program's
// .preinit_array before any library's constructor, and a thread takes the mask of the thread that
// starts it.

#include "platform/termination_signals.h"

namespace {

void block_before_the_libraries_start(int, char**, char**) {
  larkwell::platform::block_termination_signals();
}

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const larkwell_block_signals_first)(
    int, char**, char**) = block_before_the_libraries_start;
