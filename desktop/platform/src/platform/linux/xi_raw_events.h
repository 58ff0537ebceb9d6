#pragma once
// XInput2 raw events of the root window of $DISPLAY on a connection of their own: they arrive
// whichever program has the focus or the pointer, also while another client holds a grab.

#include <functional>
#include <initializer_list>
#include <string_view>

#include "base/result.h"

// Xlib's own declaration, without its macros (None, Status, Bool) in every includer.
typedef struct _XDisplay Display;

namespace larkwell::platform::linux_desktop {

struct XiRawEvent {
  int type = 0;    // XI_RawKeyPress, XI_RawButtonRelease, ...
  int source = 0;  // the slave device that sent it
  int detail = 0;  // the key code or the button number
};

class XiRawEvents {
 public:
  XiRawEvents();
  ~XiRawEvents();
  XiRawEvents(const XiRawEvents&) = delete;
  XiRawEvents& operator=(const XiRawEvents&) = delete;

  // Opens the display and selects the raw event `types`; `refused` is the failure when the server
  // will not send them.
  Status open(std::initializer_list<int> types, std::string_view refused);
  // The open connection, for the requests of the reader's owner on the same thread as run().
  Display* display() const { return display_; }
  // Hands on each selected event until stop() or the end of the connection.
  void run(const std::function<void(const XiRawEvent&)>& on_event);
  // From any thread.
  void stop();

 private:
  int stop_fd_;
  Display* display_ = nullptr;
  int xi_opcode_ = 0;
};

}  // namespace larkwell::platform::linux_desktop
