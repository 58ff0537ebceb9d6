// The program on the desktop host, on an X server of the test's own: the main window as the
// configuration has it, its page on the screen, and the close to the tray.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "platform/linux/x11_headers.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/linux/test_support/processes.h"
#include "test_support/program_run.h"

namespace larkwell {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The test's own look at the screen, as another X client.
class ProgramScreen {
 public:
  explicit ProgramScreen(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~ProgramScreen() {
    if (display_) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  // The top-level window of that title.
  std::optional<::Window> find(const std::string& title) {
    ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::optional<::Window> found;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  bool viewable(::Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  }

  // The window's place on the screen and its size.
  std::pair<std::pair<int, int>, std::pair<int, int>> geometry(::Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {{x, y}, {a.width, a.height}};
  }

  // The distinct colours that the screen shows inside the rectangle.
  std::set<unsigned long> colours(int x, int y, int width, int height) {
    std::set<unsigned long> seen;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return seen;
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) seen.insert(XGetPixel(image, col, row) & 0xffffff);
    }
    XDestroyImage(image);
    return seen;
  }

  // WM_CLASS: (instance name, class).
  std::pair<std::string, std::string> window_class(::Window w) {
    XClassHint hint{};
    if (!XGetClassHint(display_, w, &hint)) return {};
    std::pair<std::string, std::string> out(hint.res_name ? hint.res_name : "",
                                            hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return out;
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

 private:
  Display* display_;
};

TEST(DesktopProgram, ShowsTheMainWindowWithItsPageAndClosesItToTheTray) {
  platform::testing::TestDisplay x;
  platform::testing::TestBus bus;
  platform::testing::TempDir root;
  auto env = test::program_env(root.path().string());
  env.erase("LARKWELL_HOST");
  env["DISPLAY"] = x.name();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  env["GSETTINGS_BACKEND"] = "memory";
  env["NO_AT_BRIDGE"] = "1";
  // GTK and WebKit keep process-lifetime allocations that the leak checker would report.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  test::ProgramRun program({test::desktop_program()}, env);

  ProgramScreen screen(x.name());
  ASSERT_NE(screen.display(), nullptr);
  std::optional<::Window> main;
  ASSERT_TRUE(wait_until([&] { return (main = screen.find("Larkwell")) && screen.viewable(*main); }, 60s))
      << "the main window did not appear: " << program.error_output();

  // The window manager, the task switcher and the desktop entry know it by the product's class.
  EXPECT_EQ(screen.window_class(*main), std::make_pair(std::string("larkwell"), std::string("Larkwell")));

  // 460 x 800, centred on the 1280 x 1024 screen, no smaller than 200 x 240.
  auto [position, size] = screen.geometry(*main);
  EXPECT_EQ(size, std::make_pair(460, 800));
  EXPECT_EQ(position, std::make_pair(410, 112));
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(screen.display(), *main, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 200);
  EXPECT_EQ(hints.min_height, 240);

  // The page is on the screen: the window shows the page's drawing, not one flat colour.
  std::set<unsigned long> colours;
  EXPECT_TRUE(wait_until(
      [&] {
        colours = screen.colours(position.first, position.second, size.first, size.second);
        return colours.size() >= 8;
      },
      30s))
      << colours.size() << " colours on the window";

  // Closing with the close action "tray" hides the window; the program goes on.
  screen.ask_to_close(*main);
  EXPECT_TRUE(wait_until([&] { return !screen.viewable(*main); }, 10s));
  EXPECT_FALSE(program.wait(500ms).has_value()) << "the program ended: " << program.error_output();
}

}  // namespace
}  // namespace larkwell
