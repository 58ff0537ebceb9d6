#include "platform/linux/pointer_hook.h"

#include "platform/linux/x11_headers.h"
#include "platform/linux/x_error_trap.h"
#include "platform/linux/xi_raw_events.h"

#include <optional>
#include <string_view>

namespace larkwell::platform::linux_desktop {

namespace {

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
  Status install() override {
    LARKWELL_TRY_STATUS(events_.open({XI_RawButtonPress, XI_RawButtonRelease}, "cannot watch the pointer"));
    display_ = events_.display();
    root_ = DefaultRootWindow(display_);
    int base = 0, error = 0;
    has_xfixes_ = XFixesQueryExtension(display_, &base, &error);
    has_shape_ = XShapeQueryExtension(display_, &base, &error);
    has_xres_ = XResQueryExtension(display_, &base, &error);
    wm_state_ = XInternAtom(display_, "WM_STATE", False);
    net_wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
    XSync(display_, False);
    return {};
  }

  void run(const std::function<void(const PointerPress&)>& on_press) override {
    events_.run([&](const XiRawEvent& raw) {
      if (std::optional<PointerButton> button = button_of(raw.type, raw.detail)) on_press(describe(*button));
    });
  }

  void stop() override { events_.stop(); }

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
    // The window under the pointer can go away between two of these requests: its errors are no
    // one else's.
    XErrorTrap trap(display_);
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
    if (XGetWindowProperty(display_, window, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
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

  XiRawEvents events_;
  Display* display_ = nullptr;
  ::Window root_ = 0;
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
