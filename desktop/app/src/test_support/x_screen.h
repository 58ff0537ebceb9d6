#pragma once
// The desktop tests' own look at an X server, as another client: top-level windows by title,
// their place and size, the colours they show, the selections and their owners, the pointer,
// buttons and keys played through XTest, and the window in front set as a window manager would.

#include "platform/linux/x11_headers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace larkwell::test {

// Polls `done` until it holds or `timeout` has passed: a deadline, not a delay.
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// An X connection of a test's own, as another client looks at the screen. A top-level window may
// go away between a look at the screen's list and a read of it (a window of the program's, dunst's
// or dmenu's closing while the test looks): Xlib's default handler would end the whole test process
// at that error, where the read alone fails and the look goes on. Only these connections are spared
// so, and only the errors of a window gone: BadWindow, and BadDrawable from the geometry that
// XGetWindowAttributes asks for after the attributes. Every other error, and every error of another
// connection (a host's in the same process, with traps of its own), goes to the handler that was in
// place when the first of them opened.
class TestConnection {
 public:
  explicit TestConnection(const std::string& name);
  ~TestConnection();
  TestConnection(const TestConnection&) = delete;
  TestConnection& operator=(const TestConnection&) = delete;
  // Null when the server could not be reached.
  Display* display() const { return display_; }

 private:
  Display* display_;
};

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class Screen {
 public:
  explicit Screen(const std::string& name) : connection_(name), display_(connection_.display()) {}
  Display* display() const { return display_; }

  // Every top-level window of that title, in stacking order.
  std::vector<::Window> all(const std::string& title) {
    std::vector<::Window> found;
    ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name) found.push_back(children[i]);
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // The first top-level window of that title.
  std::optional<::Window> find(const std::string& title) {
    auto windows = all(title);
    if (windows.empty()) return std::nullopt;
    return windows.front();
  }

  bool viewable(::Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  }

  // The window's place on the screen and its size.
  ScreenRect rect(::Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  // The screen's pixels inside the rectangle as 0xRRGGBB, row by row.
  std::vector<std::uint32_t> pixels(const ScreenRect& r) {
    std::vector<std::uint32_t> out;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(static_cast<std::size_t>(r.width) * r.height);
    for (int row = 0; row < r.height; ++row) {
      for (int col = 0; col < r.width; ++col)
        out.push_back(static_cast<std::uint32_t>(XGetPixel(image, col, row) & 0xffffff));
    }
    XDestroyImage(image);
    return out;
  }

  // The smallest rectangle that holds every pixel inside `r` for which `wanted(0xRRGGBB)` holds;
  // none when no pixel does.
  template <class Pred>
  std::optional<ScreenRect> extent(const ScreenRect& r, Pred wanted) {
    auto all = pixels(r);
    if (all.size() != static_cast<std::size_t>(r.width) * r.height) return std::nullopt;
    int left = r.width, top = r.height, right = -1, bottom = -1;
    for (int row = 0; row < r.height; ++row) {
      for (int col = 0; col < r.width; ++col) {
        if (!wanted(all[static_cast<std::size_t>(row) * r.width + col])) continue;
        left = std::min(left, col);
        top = std::min(top, row);
        right = std::max(right, col);
        bottom = std::max(bottom, row);
      }
    }
    if (right < 0) return std::nullopt;
    return ScreenRect{r.x + left, r.y + top, right - left + 1, bottom - top + 1};
  }

  // What a window manager sends when the user presses the window's close button.
  void ask_to_close(::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }

  // The user's pointer and first button, played through XTest.
  void move(int x, int y) {
    XTestFakeMotionEvent(display_, 0, x, y, CurrentTime);
    XSync(display_, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void click(int x, int y) {
    move(x, y);
    button(true);
    button(false);
  }
  // The user's keyboard, played through XTest.
  void key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }

  // What a window manager does when the user brings a window to the front: the focus, and the
  // root window's `_NET_ACTIVE_WINDOW` naming it. The test servers run none.
  void bring_to_front(::Window w) {
    const unsigned long id = w;
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }

  // The window that owns the selection ("PRIMARY", "CLIPBOARD"); None when it has no owner.
  ::Window selection_owner(const char* selection) {
    return XGetSelectionOwner(display_, XInternAtom(display_, selection, False));
  }

  // The selection's text as its owner hands it over (UTF8_STRING); nothing when there is no owner,
  // it gives no text or does not answer within `timeout`.
  std::optional<std::string> selection_text(const char* selection,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom into = XInternAtom(display_, "LARKWELL_TEST_SELECTION", False);
    const ::Window me = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display_, XInternAtom(display_, selection, False), utf8, into, me, CurrentTime);
    XFlush(display_);
    std::optional<std::string> text;
    XEvent event{};
    if (wait_until([&] { return XCheckTypedWindowEvent(display_, me, SelectionNotify, &event) == True; },
                   timeout) &&
        event.xselection.property != None) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, me, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                             &after, &data) == Success &&
          data) {
        if (type == utf8 && format == 8) text.emplace(reinterpret_cast<char*>(data), count);
        XFree(data);
      }
    }
    XDestroyWindow(display_, me);
    XSync(display_, False);
    return text;
  }

 private:
  TestConnection connection_;
  Display* display_;
};

// Writes the rectangle of the screen as `name` in e2e-artifacts/ of the build folder (of the
// current folder outside a build), for a person to look at after the run.
bool save_screenshot(Screen& screen, const ScreenRect& r, const std::string& name);

}  // namespace larkwell::test
