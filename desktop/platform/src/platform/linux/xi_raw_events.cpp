#include "platform/linux/xi_raw_events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11_headers.h"

#include <cerrno>
#include <string>

namespace larkwell::platform::linux_desktop {

XiRawEvents::XiRawEvents() : stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

XiRawEvents::~XiRawEvents() {
  if (display_) XCloseDisplay(display_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

Status XiRawEvents::open(std::initializer_list<int> types, std::string_view refused) {
  if (stop_fd_ < 0) return fail_errno("cannot make the stop descriptor", errno);
  display_ = XOpenDisplay(nullptr);
  if (!display_) return fail("cannot open the X display");
  int event = 0, error = 0;
  if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error)) {
    return fail("the X server has no XInput extension");
  }
  // 2.2 so that raw events keep coming while another client holds a grab.
  int major = 2, minor = 2;
  if (XIQueryVersion(display_, &major, &minor) != Success || major < 2)
    return fail("the X server has no XInput 2");
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  for (int type : types) XISetMask(bits, type);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  if (XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1) != Success)
    return fail(std::string(refused));
  XSync(display_, False);
  return {};
}

void XiRawEvents::run(const std::function<void(const XiRawEvent&)>& on_event) {
  if (!display_) return;
  const int x_fd = ConnectionNumber(display_);
  for (;;) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) continue;
      if (!XGetEventData(display_, cookie)) continue;
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      const XiRawEvent got{cookie->evtype, raw->sourceid, raw->detail};
      XFreeEventData(display_, cookie);
      on_event(got);
    }
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (fds[0].revents & (POLLERR | POLLHUP)) return;
  }
}

void XiRawEvents::stop() {
  std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
}

}  // namespace larkwell::platform::linux_desktop
