#pragma once
// Xlib keeps one error handler for the whole process, and GTK's is the one in place: an X error that
// reaches it ends the program. A trap of ours takes the handler over for a few requests on a
// connection of our own. Every trap goes through one lock, so that two traps (the hot keys and the
// desktop input run on different threads) never interleave their swaps, which could leave GTK's
// handler in place while a trapped request fails, or ours in place for good.

#include <mutex>

// Xlib's own declaration, without its macros (None, Status, Bool) in every includer.
typedef struct _XDisplay Display;

namespace larkwell::platform::linux_desktop {

class XErrorTrap {
 public:
  // Syncs first, so that errors of earlier requests are not the trap's.
  explicit XErrorTrap(Display* display);
  // Syncs, then puts the previous handler back.
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // The code of the first error of the trapped connection so far (it syncs first); 0 for none.
  int first_error();

 private:
  std::unique_lock<std::mutex> lock_;
  Display* display_;
};

}  // namespace larkwell::platform::linux_desktop
