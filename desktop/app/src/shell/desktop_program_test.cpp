// The program on the desktop host, on an X server of the test's own: the main window as the
// configuration has it, its page on the screen, the close to the tray, and the program as a person
// gets it (the ball, the first card, an orderly end at a termination signal).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "platform/linux/x11_headers.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/headless/headless_client.h"
#include "platform/linux/test_support/processes.h"
#include "test_support/program_run.h"
#include "test_support/x_screen.h"

namespace larkwell {
namespace {

using namespace std::chrono_literals;

using test::wait_until;

// The test's own look at the screen, as another X client.
class ProgramScreen {
 public:
  explicit ProgramScreen(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~ProgramScreen() {
    if (display_) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  // The top-level window of that title (its UTF-8 _NET_WM_NAME).
  std::optional<::Window> find(const std::string& title) {
    ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::optional<::Window> found;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
    const Atom name_atom = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    for (unsigned int i = 0; i < count && !found; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* name = nullptr;
      if (XGetWindowProperty(display_, children[i], name_atom, 0, 1024, False, utf8, &type, &format, &items,
                             &left, &name) == Success &&
          name) {
        if (title == std::string(reinterpret_cast<char*>(name), items)) found = children[i];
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

  // The user's click at that point of the screen.
  void click_at(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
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

// The program's environment on the desktop host: the display and the message bus of the test.
std::map<std::string, std::string> desktop_env(std::map<std::string, std::string> env,
                                               const platform::testing::TestDisplay& x,
                                               const platform::testing::TestBus& bus) {
  env.erase("LARKWELL_HOST");
  env["DISPLAY"] = x.name();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  env["GSETTINGS_BACKEND"] = "memory";
  env["NO_AT_BRIDGE"] = "1";
  // GTK and WebKit keep process-lifetime allocations that the leak checker would report.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  return env;
}

TEST(DesktopProgram, ShowsTheMainWindowWithItsPageAndClosesItToTheTray) {
  platform::testing::TestDisplay x;
  platform::testing::TestBus bus;
  platform::testing::TempDir root;
  const auto env = desktop_env(test::program_env(root.path().string()), x, bus);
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

// The program as a person gets it (the test command runs the tests named AsShipped against the
// shipped build too): the main window and the ball on the screen, the first task card drawn, and a
// termination signal answered by an orderly end (code 0, the single-instance socket gone).
TEST(DesktopProgram, AsShippedShowsTheMainWindowTheBallAndTheFirstCard) {
  platform::testing::TempDir root;
  const auto headless = test::program_env(root.path().string());
  // A task of a category in a colour that nothing else on the screen shows: the category's mark on
  // its card is the sign that the card is drawn.
  constexpr unsigned long kCategoryColour = 0xff00ff;
  {
    test::ProgramRun seed({test::desktop_program()}, headless);
    auto ready = test::read_ready(seed);
    ASSERT_TRUE(ready) << seed.error_output();
    platform::HeadlessClient client(ready->port, ready->token);
    auto coloured =
        client.invoke("larkwell_category_color", {{"originalName", "工作"}, {"color", "#ff00ff"}});
    ASSERT_EQ(coloured.status, 200) << coloured.text;
    const platform::Json draft{{"customerName", "王总"},
                               {"category", "工作"},
                               {"title", "报价单"},
                               {"note", ""},
                               {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
                               {"dueAt", "2026-03-03T18:00:00.000+08:00"},
                               {"attachmentPaths", platform::Json::array()}};
    auto made = client.invoke("larkwell_create_task", {{"draft", draft}});
    ASSERT_EQ(made.status, 200) << made.text;
    seed.terminate();
    ASSERT_EQ(seed.wait(), 0) << seed.error_output();
  }

  platform::testing::TestDisplay x;
  platform::testing::TestBus bus;
  test::ProgramRun program({test::desktop_program()}, desktop_env(headless, x, bus));
  ProgramScreen screen(x.name());
  ASSERT_NE(screen.display(), nullptr);
  std::optional<::Window> main, ball;
  ASSERT_TRUE(wait_until(
      [&] {
        main = screen.find("Larkwell");
        ball = screen.find("Larkwell 浮球");
        return main && ball && screen.viewable(*main) && screen.viewable(*ball);
      },
      120s))
      << "the main window and the ball did not both appear: " << program.error_output();
  // A first start shows the version's letter over the list, as it does to a person; a click on its
  // mask beside the letter closes it as the person's would (and meets the list's margin after).
  const auto [position, size] = screen.geometry(*main);
  int polls = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        if (screen.colours(position.first, position.second, size.first, size.second).count(kCategoryColour))
          return true;
        if (++polls % 20 == 0) screen.click_at(position.first + 10, position.second + size.second / 2);
        return false;
      },
      120s))
      << "the main window shows no card of the task";

  EXPECT_EQ(test::threads_taking_termination_signals(program.pid()), std::vector<std::string>{});
  program.terminate();
  EXPECT_EQ(program.wait(), 0) << program.error_output();
  EXPECT_FALSE(std::filesystem::exists(headless.at("XDG_RUNTIME_DIR") + "/com.ostrel.todo.instance"));
}

}  // namespace
}  // namespace larkwell
