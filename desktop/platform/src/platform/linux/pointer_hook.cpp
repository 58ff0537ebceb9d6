#include "platform/linux/pointer_hook.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11_headers.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace larkwell::platform::linux_desktop {

namespace {

// Xlib's default handler ends the process on any protocol error; a window that vanishes between
// two requests is normal here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

CursorKind cursor_kind_of_name(std::string_view name) {
  for (std::string_view n : {"xterm", "text", "ibeam"}) {
    if (name == n) return CursorKind::ibeam;
  }
  for (std::string_view n : {"left_ptr", "default", "arrow", "top_left_arrow"}) {
    if (name == n) return CursorKind::arrow;
  }
  for (std::string_view n : {"hand1", "hand2", "pointer", "pointing_hand"}) {
    if (name == n) return CursorKind::hand;
  }
  return CursorKind::other;
}

class X11PointerHook final : public PointerHook {
 public:
  X11PointerHook() : stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~X11PointerHook() override {
    if (display_) XCloseDisplay(display_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  Status install() override {
    if (stop_fd_ < 0) return fail_errno("cannot make the stop descriptor", errno);
    XSetErrorHandler(ignore_x_error);
    display_ = XOpenDisplay(nullptr);
    if (!display_) return fail("cannot open the X display");
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error)) {
      return fail("the X server has no XInput extension");
    }
    // 2.2 so that raw events keep coming while another client holds a pointer grab.
    int major = 2, minor = 2;
    if (XIQueryVersion(display_, &major, &minor) != Success || major < 2) {
      return fail("the X server has no XInput 2");
    }
    root_ = DefaultRootWindow(display_);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    if (XISelectEvents(display_, root_, &mask, 1) != Success) return fail("cannot watch the pointer");
    int base = 0;
    has_xfixes_ = XFixesQueryExtension(display_, &base, &error);
    has_shape_ = XShapeQueryExtension(display_, &base, &error);
    has_xres_ = XResQueryExtension(display_, &base, &error);
    wm_state_ = XInternAtom(display_, "WM_STATE", False);
    net_wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
    XSync(display_, False);
    return {};
  }

  void run(const std::function<void(const PointerPress&)>& on_press) override {
    if (!display_) return;
    const int x_fd = ConnectionNumber(display_);
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) continue;
        if (!XGetEventData(display_, cookie)) continue;
        auto* raw = static_cast<XIRawEvent*>(cookie->data);
        std::optional<PointerButton> button = button_of(cookie->evtype, raw->detail);
        XFreeEventData(display_, cookie);
        if (button) on_press(describe(*button));
      }
      pollfd fds[2] = {{x_fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if (fds[0].revents & (POLLERR | POLLHUP)) return;
    }
  }

  void stop() override {
    std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
  }

 private:
  static std::optional<PointerButton> button_of(int evtype, int detail) {
    if (evtype == XI_RawButtonPress) {
      if (detail == 1) return PointerButton::left_down;
      if (detail == 3) return PointerButton::right_down;
      if (detail >= 4 && detail <= 7) return PointerButton::wheel;
    } else if (evtype == XI_RawButtonRelease && detail == 1) {
      return PointerButton::left_up;
    }
    return std::nullopt;
  }

  PointerPress describe(PointerButton button) {
    PointerPress press;
    press.button = button;
    ::Window root_return = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    if (XQueryPointer(display_, root_, &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask)) {
      press.x = root_x;
      press.y = root_y;
      press.control_or_alt = (mask & (ControlMask | Mod1Mask)) != 0;
    }
    if (child != 0) {
      ::Window client = client_window(child, 3);
      press.window = client;
      press.owner_pid = owner_pid(client);
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, client, &attributes)) press.layered = attributes.depth == 32;
      press.transparent = input_passes_through(child);
    }
    press.cursor = cursor_kind();
    return press;
  }

  bool has_wm_state(::Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display_, window, wm_state_, 0, 0, False, AnyPropertyType, &type, &format,
                                    &count, &after, &data) == Success &&
                 type != None;
    if (data) XFree(data);
    return found;
  }

  // The application's own window inside a window manager's frame (the one with WM_STATE); the
  // frame itself when none is found.
  ::Window client_window(::Window top, int depth) {
    if (has_wm_state(top)) return top;
    std::optional<::Window> found = find_client(top, depth);
    return found.value_or(top);
  }

  std::optional<::Window> find_client(::Window window, int depth) {
    if (depth <= 0) return std::nullopt;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<::Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
      if (has_wm_state(children[i])) found = children[i];
    }
    for (unsigned int i = 0; i < count && !found; ++i) found = find_client(children[i], depth - 1);
    if (children) XFree(children);
    return found;
  }

  pid_t owner_pid(::Window window) {
    if (has_xres_) {
      // The server knows the process behind a local client's connection; a window property is
      // only what the client says of itself.
      XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
      long count = 0;
      XResClientIdValue* ids = nullptr;
      pid_t pid = 0;
      if (XResQueryClientIds(display_, 1, &spec, &count, &ids) == Success) {
        for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&ids[i]);
        XResClientIdsDestroy(count, ids);
      }
      if (pid > 0) return pid;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display_, window, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1) {
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }

  bool input_passes_through(::Window top) {
    if (!has_shape_) return false;
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display_, top, ShapeInput, &count, &ordering);
    if (rectangles) XFree(rectangles);
    return count == 0;
  }

  CursorKind cursor_kind() {
    if (!has_xfixes_) return CursorKind::other;
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (!image) return CursorKind::other;
    CursorKind kind = image->name ? cursor_kind_of_name(image->name) : CursorKind::other;
    XFree(image);
    return kind;
  }

  int stop_fd_;
  Display* display_ = nullptr;
  ::Window root_ = 0;
  int xi_opcode_ = 0;
  bool has_xfixes_ = false;
  bool has_shape_ = false;
  bool has_xres_ = false;
  Atom wm_state_ = 0;
  Atom net_wm_pid_ = 0;
};

}  // namespace

void init_x11_threads() {
  XInitThreads();
  // Each extension library keeps one record of its own for the process, made without a lock at
  // its first call: two threads that first call one library at once both make it, and one is
  // leaked. The generic-event one, which every extension registers with, is also torn down without
  // a lock when the last connection using it closes: the selection component closing its
  // connection while the hook was opening its own freed the record the hook was adding itself to.
  // So this connection makes them all, before there are threads to race, and stays open for the
  // process's life to keep them.
  static Display* const held = [] {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return display;  // each connection opened later fails the same way
    int event = 0, error = 0, major = 2, minor = 2;
    (void)XIQueryVersion(display, &major, &minor);
    (void)XFixesQueryExtension(display, &event, &error);
    (void)XShapeQueryExtension(display, &event, &error);
    (void)XResQueryExtension(display, &event, &error);
    (void)XTestQueryExtension(display, &event, &error, &major, &minor);
    return display;
  }();
  (void)held;
}

std::unique_ptr<PointerHook> make_pointer_hook() { return std::make_unique<X11PointerHook>(); }

}  // namespace larkwell::platform::linux_desktop
