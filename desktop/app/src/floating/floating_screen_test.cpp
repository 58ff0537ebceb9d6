// The floating ball on the desktop host, on an X server of the test's own without a compositor
// (and without a window manager, unless a test starts one): the real program in this process, its
// ball window mapped above the main window, covering the screen and taking clicks only over the
// ball while the rest goes through to the window below.
// A picture of the screen with the ball is kept as e2e-artifacts/floating-ball.png of the build
// folder.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <gdk/gdkx.h>
#include "platform/linux/x11_headers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/fs.h"
#include "floating/context_menu.h"
#include "floating/float_pointer.h"
#include "floating/floating.h"
#include "platform/desktop/test_support/page_driver.h"
#include "platform/linux/test_support/processes.h"
#include "recognition/clipboard_attachments.h"
#include "selection_capture/windows.h"
#include "test_support/platform_test_env.h"
#include "test_support/program_fixture.h"
#include "windows/main_window.h"

namespace larkwell {
namespace {

using namespace std::chrono_literals;
using platform::desktop::DesktopApp;
using platform::testing::page_ready;
using platform::testing::pump_until;
using platform::testing::run_in_page;
using PlainJson = nlohmann::json;

// The colour the ball page paints itself in, which nothing else on the screen shows.
constexpr std::uint32_t kBallColour = 0xff00ff;

// The screen as another X client sees it.
class FloatScreen {
 public:
  FloatScreen() : display_(XOpenDisplay(platform::testing::gtk_test_display().c_str())) {}
  ~FloatScreen() {
    if (image_) XDestroyImage(image_);
    XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  // Takes a picture of the whole screen.
  bool grab() {
    if (image_) XDestroyImage(image_);
    XSync(display_, False);
    const int w = DisplayWidth(display_, DefaultScreen(display_)),
              h = DisplayHeight(display_, DefaultScreen(display_));
    image_ = XGetImage(display_, DefaultRootWindow(display_), 0, 0, w, h, AllPlanes, ZPixmap);
    return image_ != nullptr;
  }
  int width() const { return image_ ? image_->width : 0; }
  int height() const { return image_ ? image_->height : 0; }
  std::uint32_t pixel(int x, int y) const { return XGetPixel(image_, x, y) & 0xffffff; }

  // The smallest rectangle {x, y, right, bottom} that holds every pixel of the colour; none when
  // the picture has none.
  std::optional<std::array<int, 4>> extent_of(std::uint32_t colour) const {
    std::optional<std::array<int, 4>> box;
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) {
        if (pixel(x, y) != colour) continue;
        if (!box) box = std::array<int, 4>{x, y, x + 1, y + 1};
        (*box)[0] = std::min((*box)[0], x);
        (*box)[1] = std::min((*box)[1], y);
        (*box)[2] = std::max((*box)[2], x + 1);
        (*box)[3] = std::max((*box)[3], y + 1);
      }
    }
    return box;
  }

  std::string png() const {
    std::string rgba;
    rgba.reserve(static_cast<std::size_t>(width()) * height() * 4);
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) {
        const std::uint32_t p = pixel(x, y);
        rgba.push_back(static_cast<char>(p >> 16));
        rgba.push_back(static_cast<char>(p >> 8));
        rgba.push_back(static_cast<char>(p));
        rgba.push_back(static_cast<char>(0xff));
      }
    }
    auto encoded = encode_pixels_as_png(width(), height(), rgba);
    return encoded ? *encoded : std::string();
  }

  bool viewable(::Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  }

  // Where the window lies among the screen's top-level windows, bottom first.
  int stacking_index(::Window w) {
    ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    int index = -1;
    if (XQueryTree(display_, root, &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == w) index = static_cast<int>(i);
      }
    }
    if (children) XFree(children);
    return index;
  }

  // What the window covers of itself: its bounding shape, as the server's rectangles {x, y, w, h}.
  std::vector<std::array<int, 4>> covered(::Window w) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_, w, ShapeBounding, &count, &ordering);
    std::vector<std::array<int, 4>> out;
    for (int i = 0; i < count; ++i) out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    return out;
  }

  int covering_rectangles(::Window w) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_, w, ShapeBounding, &count, &ordering);
    if (rects) XFree(rects);
    return count;
  }

  // Whether a click at the screen point would reach the window as the server has it now: the window
  // and the frame a window manager put it in, which copies the window's input shape in its own
  // time, both take the pointer there.
  bool takes_pointer_at(::Window w, int x, int y) {
    for (::Window each : {w, top_level(w)}) {
      const auto [left, top] = place(each);
      int count = 0, ordering = 0;
      XRectangle* rects = XShapeGetRectangles(display_, each, ShapeInput, &count, &ordering);
      bool inside = false;
      for (int i = 0; i < count; ++i) {
        const int rx = left + rects[i].x, ry = top + rects[i].y;
        if (x >= rx && x < rx + rects[i].width && y >= ry && y < ry + rects[i].height) inside = true;
      }
      if (rects) XFree(rects);
      if (!inside) return false;
    }
    return true;
  }

  // The screen's top-level window that holds the window: the frame a window manager put it in,
  // or itself without one.
  ::Window top_level(::Window w) {
    for (;;) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return w;
      if (children) XFree(children);
      if (parent == root || parent == 0) return w;
      w = parent;
    }
  }

  // The window's place on the screen.
  std::pair<int, int> place(::Window w) {
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
  }

  // The sides (width x height) of the pictures in the window's _NET_WM_ICON, as written.
  std::vector<std::pair<long, long>> icon_sizes(::Window w) {
    std::vector<std::pair<long, long>> sizes;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_ICON", False), 0, 1 << 22, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) != Success ||
        !data) {
      return sizes;
    }
    const auto* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i + 2 <= count;) {
      const long width = values[i], height = values[i + 1];
      if (width <= 0 || height <= 0 || static_cast<unsigned long>(width * height) > count - i - 2) break;
      sizes.emplace_back(width, height);
      i += 2 + static_cast<unsigned long>(width * height);
    }
    XFree(data);
    return sizes;
  }

  // Whether a compositor has claimed the screen, as the desktops announce it.
  bool composited() {
    return XGetSelectionOwner(display_, XInternAtom(display_, "_NET_WM_CM_S0", False)) != None;
  }

  // The user moves the pointer there and clicks the first button.
  void move_to(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
  }
  void click(unsigned int button = 1) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_;
  XImage* image_ = nullptr;
};

// The desktop in one colour while it lives, as a desktop sets its wallpaper: the root window's
// background and the pixmap that a compositor paints beneath the windows (_XROOTPMAP_ID).
class DesktopColour {
 public:
  DesktopColour(Display* display, std::uint32_t colour) : display_(display) {
    const ::Window root = DefaultRootWindow(display_);
    pixmap_ = XCreatePixmap(display_, root, 8, 8, DefaultDepth(display_, DefaultScreen(display_)));
    GC gc = XCreateGC(display_, pixmap_, 0, nullptr);
    XSetForeground(display_, gc, colour);
    XFillRectangle(display_, pixmap_, gc, 0, 0, 8, 8);
    XFreeGC(display_, gc);
    XSetWindowBackgroundPixmap(display_, root, pixmap_);
    XClearWindow(display_, root);
    XChangeProperty(display_, root, XInternAtom(display_, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pixmap_), 1);
    XSync(display_, False);
  }
  ~DesktopColour() {
    const ::Window root = DefaultRootWindow(display_);
    XDeleteProperty(display_, root, XInternAtom(display_, "_XROOTPMAP_ID", False));
    XSetWindowBackgroundPixmap(display_, root, None);
    XClearWindow(display_, root);
    XFreePixmap(display_, pixmap_);
    XSync(display_, False);
  }
  DesktopColour(const DesktopColour&) = delete;
  DesktopColour& operator=(const DesktopColour&) = delete;

 private:
  Display* display_;
  Pixmap pixmap_ = 0;
};

// Keeps the screen's picture as e2e-artifacts/<name> of the build folder, for a person to look at.
void keep_picture(const FloatScreen& screen, const char* name) {
  const char* folder = std::getenv("LARKWELL_BUILD_DIR");
  const std::filesystem::path artifacts = std::filesystem::path(folder ? folder : ".") / "e2e-artifacts";
  std::filesystem::create_directories(artifacts);
  std::ofstream(artifacts / name, std::ios::binary) << screen.png();
}

::Window float_x_window(platform::App& app, const char* label) {
  auto window = std::static_pointer_cast<platform::desktop::DesktopWindow>(app.window(label));
  GdkWindow* gdk = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(window->web_view())));
  return gdk ? GDK_WINDOW_XID(gdk) : 0;  // none before it is first shown
}

// The ball's disc on the screen (left, top, right, bottom), once the page has placed and shown the
// ball; none when it never did.
std::optional<std::array<int, 4>> disc_on_screen(DesktopApp& app, FloatScreen& screen, ::Window ball) {
  PlainJson box;
  const bool shown = pump_until([&] {
    box = run_in_page(app, "floating",
                      "const b = document.querySelector('.ostrel-floating-ball');"
                      " if (!b || getComputedStyle(b).visibility === 'hidden') return null;"
                      " const r = b.getBoundingClientRect();"
                      " return [r.left, r.top, r.right, r.bottom].map(Math.round);");
    return box.is_array() && box[2].get<int>() > box[0].get<int>();
  });
  if (!shown) return std::nullopt;
  const auto [left, top] = screen.place(ball);
  return std::array<int, 4>{left + box[0].get<int>(), top + box[1].get<int>(), left + box[2].get<int>(),
                            top + box[3].get<int>()};
}

// Each press that reaches the page, as screen points (the pointer's own event: a page may keep the
// mouse's from following it).
constexpr const char* kCountPresses =
    "window.__presses = []; addEventListener('pointerdown', (e) => __presses.push([e.screenX, e.screenY]), "
    "true);"
    "return true;";
constexpr const char* kPresses = "return window.__presses;";

// The program's requests so far, such as the ball's new input shape, have reached the X server: the
// window's own flag changes as the request is made, and a click sent before the server has it goes
// through to the desktop (where openbox opens its own menu on a right-click).
void takes_clicks_on_the_server() { gdk_display_sync(gdk_display_get_default()); }

// A window manager (openbox unless another is named) on the test's screen while the object
// lives. GTK asks one to raise and focus its windows only once it has seen it, and looks again at
// most every 15 s: its start and its end are both waited for until GTK has seen them.
class WindowManager {
 public:
  explicit WindowManager(const std::vector<std::string>& argv = {"openbox", "--sm-disable"})
      : process_(platform::testing::Child::start(argv, false, {}, true)),
        running_(pump_until(managed, 60s)) {}
  ~WindowManager() {
    process_.kill_now();
    (void)pump_until([] { return !managed(); }, 60s);
  }
  bool running() const { return running_; }

 private:
  static bool managed() {
    return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                               gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
  }
  platform::testing::Child process_;
  bool running_;
};

class BallOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::gtk_test_display();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  }

  // The program with the named pages ready, or null with the failure recorded.
  DesktopApp* start(std::initializer_list<const char*> pages) {
    auto made = DesktopApp::build(testing::program_spec());
    if (!made.ok()) {
      ADD_FAILURE() << made.message();
      return nullptr;
    }
    program = std::move(*made);
    for (const char* label : pages) {
      if (!page_ready(*program, label)) {
        ADD_FAILURE() << "the " << label << " page did not become ready";
        return nullptr;
      }
    }
    return program.get();
  }

  // The program with the main window and the ball shown, then the main window hidden: the ball
  // alone over the desktop. The ball's window, or 0 with the failure recorded.
  ::Window ball_alone(FloatScreen& screen) {
    DesktopApp* started = start({"main", "floating"});
    if (!started) return 0;
    const ::Window main = float_x_window(*started, "main"), ball = float_x_window(*started, "floating");
    if (!pump_until([&] { return screen.viewable(main) && screen.viewable(ball); }) ||
        !started->window("main")->hide().ok() || !pump_until([&] { return !screen.viewable(main); })) {
      ADD_FAILURE() << "the ball did not come to be alone on the screen";
      return 0;
    }
    return ball;
  }

  platform::testing::TestBus bus;
  platform::test::TempHome home;
  std::unique_ptr<DesktopApp> program;
};

TEST_F(BallOnScreen, TheBallIsAboveTheMainWindowAndOnlyItTakesTheClicks) {
  DesktopApp* started = start({"main", "floating"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  const ::Window main = float_x_window(app, "main"), ball = float_x_window(app, "floating");

  // Enabled by default, the ball is mapped at start, above the main window.
  ASSERT_TRUE(pump_until([&] { return screen.viewable(main) && screen.viewable(ball); }));
  EXPECT_GT(screen.stacking_index(ball), screen.stacking_index(main));

  // The test says where the ball is: the ball page's own reports of its geometry, pointer and
  // panel are kept from the program from here on.
  ASSERT_EQ(
      run_in_page(
          app, "floating",
          "const h = window.webkit.messageHandlers.larkwell; const send = h.postMessage.bind(h);"
          "window.__send = send; const own = ['larkwell_float_geometry', 'larkwell_float_pointer',"
          " 'larkwell_float_set_expanded'];"
          "h.postMessage = (m) => own.includes(m && m.command) ? Promise.resolve({ok: true, value: null})"
          " : send(m); return true;"),
      true);
  // The ball page paints all of itself; only the ball's box shows (its disc, and beside the disc
  // what the page paints there, where the sleep letters float).
  ASSERT_EQ(
      run_in_page(app, "floating",
                  "const d = document.createElement('div');"
                  "d.style.cssText = 'position:fixed;inset:0;background:rgb(255,0,255);z-index:2147483647';"
                  "document.body.appendChild(d);"
                  "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                  "return [innerWidth, innerHeight];"),
      PlainJson::array({1280, 1024}))
      << "the ball window covers the work area of the screen";

  // The ball over the main window: the screen shows its disc there, and the main window around it.
  const PlainJson geometry = {
      {"x", 640}, {"y", 300}, {"viewportWidth", 1280}, {"viewportHeight", 1024}, {"overlay", nullptr}};
  ASSERT_EQ(
      run_in_page(
          app, "floating",
          "return JSON.parse(await window.__send(" +
              PlainJson({{"command", "larkwell_float_geometry"}, {"args", {{"geometry", geometry}}}}).dump() +
              "));"),
      PlainJson({{"ok", true}, {"value", nullptr}}));
  std::optional<std::array<int, 4>> disc;
  EXPECT_TRUE(pump_until([&] {
    disc = screen.grab() ? screen.extent_of(kBallColour) : std::nullopt;
    return disc == std::array<int, 4>{608, 268, 672, 332};
  }));
  ASSERT_TRUE(disc) << "the ball does not show";
  EXPECT_EQ(screen.pixel(640, 300), kBallColour);
  EXPECT_EQ(screen.pixel(608, 268), kBallColour) << "the box's corner, painted, is the ball's";
  EXPECT_NE(screen.pixel(607, 268), kBallColour) << "beside the box is the main window";
  EXPECT_NE(screen.pixel(608, 267), kBallColour) << "above the box is the main window";
  keep_picture(screen, "floating-ball.png");

  // A click beside the ball, on the main window, reaches the main window.
  ASSERT_EQ(run_in_page(app, "main", kCountPresses), true);
  ASSERT_EQ(run_in_page(app, "floating", kCountPresses), true);
  screen.move_to(700, 300);
  screen.click();
  EXPECT_TRUE(pump_until([&] {
    return run_in_page(app, "main", kPresses) == PlainJson::parse("[[700,300]]");
  })) << run_in_page(app, "main", kPresses).dump();
  EXPECT_EQ(run_in_page(app, "floating", kPresses), PlainJson::array());

  // Over the ball the window takes the pointer, and the click is the ball's.
  auto floating = app.window("floating");
  screen.move_to(640, 300);
  auto ignoring = [&] {
    auto through = floating->is_ignoring_cursor_events();
    return through.ok() && *through;
  };
  ASSERT_TRUE(pump_until([&] { return !ignoring(); }));
  takes_clicks_on_the_server();
  screen.click();
  EXPECT_TRUE(pump_until([&] {
    return run_in_page(app, "floating", kPresses) == PlainJson::parse("[[640,300]]");
  })) << run_in_page(app, "floating", kPresses).dump();
  EXPECT_EQ(run_in_page(app, "main", kPresses).size(), 1u);

  // Away from it, clicks go through again.
  screen.move_to(700, 300);
  EXPECT_TRUE(pump_until(ignoring));
}

TEST_F(BallOnScreen, TheMainWindowComesBackWhereItWasAfterEveryHideAndShow) {
  DesktopApp* started = start({"main"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  const ::Window main = float_x_window(app, "main");
  auto window = app.window("main");
  ASSERT_TRUE(pump_until([&] { return screen.viewable(main); }));

  // The user has put the window somewhere of their own.
  ASSERT_TRUE(window->set_position({150, 90}).ok());
  ASSERT_TRUE(pump_until([&] { return screen.place(main) == std::make_pair(150, 90); }))
      << screen.place(main).first;

  // Closed to the tray, hidden from the ball's menu, and shown again: each time at its place.
  for (int round = 0; round < 3; ++round) {
    if (round % 2 == 0)
      ASSERT_TRUE(window->close().ok());
    else
      ASSERT_TRUE(window->hide().ok());
    ASSERT_TRUE(pump_until([&] { return !screen.viewable(main); })) << "round " << round;
    // Hidden, it still says where it is: the reveal puts it back there.
    auto hidden_at = window->outer_position();
    ASSERT_TRUE(hidden_at.ok());
    EXPECT_EQ(*hidden_at, (platform::PhysicalPosition{150, 90})) << "round " << round;
    ASSERT_TRUE(reveal_main_window(app).ok());
    ASSERT_TRUE(pump_until([&] { return screen.viewable(main); })) << "round " << round;
    std::pair<int, int> place;
    EXPECT_TRUE(pump_until([&] { return (place = screen.place(main)) == std::make_pair(150, 90); }, 10s))
        << "round " << round << ": at " << place.first << "," << place.second;
  }
  ASSERT_TRUE(screen.grab());
  keep_picture(screen, "main-window-after-hide-and-show.png");
}

TEST_F(BallOnScreen, TheMainWindowCarriesTheLogoInTheSizesATaskBarDraws) {
  DesktopApp* started = start({"main"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  const ::Window main = float_x_window(app, "main");
  using Sizes = std::vector<std::pair<long, long>>;
  Sizes sizes;
  EXPECT_TRUE(pump_until([&] { return !(sizes = screen.icon_sizes(main)).empty(); }, 10s))
      << "no _NET_WM_ICON";
  EXPECT_EQ(sizes, (Sizes{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
}

// Without a compositor a transparent window's clear margins would show as opaque boxes: each small
// window covers only what its page paints. A picture with the menu open is kept.
TEST_F(BallOnScreen, TheSmallTransparentWindowsCoverOnlyWhatTheirPagesPaint) {
  DesktopApp* started = start({"floating", "context-menu"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  using Rects = std::vector<std::array<int, 4>>;
  Rects covered;

  // The ball's menu, 196 x 206 with its panel 24 px inside.
  screen.move_to(600, 500);
  ASSERT_EQ(run_in_page(app, "floating",
                        "return JSON.parse(await window.webkit.messageHandlers.larkwell.postMessage("
                        "{command: 'larkwell_float_menu', args: {pomodoroActive: false}})).ok;"),
            true);
  EXPECT_TRUE(pump_until(
      [&] {
        const ::Window menu = float_x_window(app, "context-menu");
        return menu && screen.viewable(menu) && (covered = screen.covered(menu)) == Rects{{24, 24, 148, 158}};
      },
      20s))
      << covered.size();
  ASSERT_TRUE(screen.grab());
  keep_picture(screen, "context-menu-without-compositor.png");
  ASSERT_TRUE(hide_context_menu(app).ok());
  ASSERT_TRUE(selection::ensure_selection_windows(app).ok());

  // The selection toolbar and card inside 12 px, the receipt 24 px beside and 18 px above and below.
  struct Case {
    const char* what;
    std::function<Status()> place;
    std::string_view label;
    Rects expected;
  };
  const SelectionRect anchor{300, 300, 400, 320};
  const Case cases[] = {
      {"toolbar",
       [&] {
         return selection::place_selection_window(app, selection::kToolbarLabel, 200, 66, false, true, anchor,
                                                  false);
       },
       selection::kToolbarLabel,
       {{12, 12, 176, 42}}},
      {"receipt",
       [&] { return selection::place_receipt_notice(app, 100, 100, 248, 96); },
       selection::kToolbarLabel,
       {{24, 18, 200, 60}}},
      {"card",
       [&] {
         return selection::place_selection_window(app, selection::kCardLabel, 438, 320, false, true, anchor,
                                                  false);
       },
       selection::kCardLabel,
       {{12, 12, 414, 296}}},
  };
  for (const Case& c : cases) {
    const Status placed = c.place();
    ASSERT_TRUE(placed.ok()) << c.what << ": " << placed.message();
    EXPECT_TRUE(pump_until(
        [&] {
          const ::Window id = float_x_window(app, std::string(c.label).c_str());
          return id && screen.viewable(id) && (covered = screen.covered(id)) == c.expected;
        },
        20s))
        << c.what << ": " << covered.size() << " rectangles, first " << (covered.empty() ? 0 : covered[0][2])
        << "x" << (covered.empty() ? 0 : covered[0][3]);
  }
  ASSERT_TRUE(screen.grab());
  keep_picture(screen, "selection-windows-without-compositor.png");
}

// A compositor that starts while the program runs, and ends again: the ball's window, as large as
// the work area, shows the desktop around the ball each time, with no frame of its own opaque
// background left over the desktop. Without a compositor the window covers only what its page
// paints of the ball; with one it covers the ball's disc, its soft edge and all, and its page's
// clear pixels there show what lies beneath. Pictures of the three screens are kept.
TEST_F(BallOnScreen, TheDesktopShowsAroundTheBallAsACompositorStartsAndEnds) {
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_FALSE(screen.composited());
  const ::Window ball = ball_alone(screen);
  ASSERT_NE(ball, 0u);
  constexpr std::uint32_t kDesktop = 0x2060a0;
  DesktopColour desktop(screen.display(), kDesktop);

  // Where the ball is: what its window covers once its page has told where the ball is.
  using Rects = std::vector<std::array<int, 4>>;
  Rects around_ball;
  ASSERT_TRUE(pump_until([&] {
    around_ball = screen.covered(ball);
    return !around_ball.empty() && around_ball != Rects{{0, 0, 1280, 1024}};
  }));
  // The ball's own pixels: what the window covers without a compositor, and with one what the
  // page paints a few pixels beyond (its soft edge, which the cut removed).
  constexpr int kEdge = 16;
  const auto [left, top] = screen.place(ball);
  auto on_ball = [&](int x, int y) {
    for (const auto& r : around_ball) {
      if (x >= left + r[0] - kEdge && x < left + r[0] + r[2] + kEdge && y >= top + r[1] - kEdge &&
          y < top + r[1] + r[3] + kEdge)
        return true;
    }
    return false;
  };
  // The desktop everywhere but on the ball, and the ball itself not in the desktop's colour.
  int wrong = 0;
  std::uint32_t seen = 0;
  auto desktop_around_ball = [&] {
    if (!screen.grab()) return false;
    wrong = 0;
    bool ball_shows = false;
    for (int y = 0; y < screen.height(); ++y) {
      for (int x = 0; x < screen.width(); ++x) {
        const std::uint32_t p = screen.pixel(x, y);
        if (on_ball(x, y)) {
          ball_shows = ball_shows || p != kDesktop;
        } else if (p != kDesktop && wrong++ == 0) {
          seen = p;
        }
      }
    }
    return wrong == 0 && ball_shows;
  };
  // As the program sees it (the test runs on its window thread).
  auto program_composited = [] { return gdk_screen_is_composited(gdk_screen_get_default()) != 0; };

  EXPECT_TRUE(pump_until(desktop_around_ball, 20s))
      << "without a compositor: " << wrong << " pixels beside the ball, the first #" << std::hex << seen;
  keep_picture(screen, "ball-without-compositor.png");

  auto compositor = platform::testing::Child::start({"xcompmgr"}, false,
                                                    {"DISPLAY=" + platform::testing::gtk_test_display()});
  ASSERT_TRUE(pump_until([&] { return screen.composited() && program_composited(); }, 20s));
  // Cut to the ball, for a window manager gives its frame the window's bounding shape.
  auto cut_to_the_ball = [&] {
    const Rects now = screen.covered(ball);
    return !now.empty() && std::all_of(now.begin(), now.end(), [&](const std::array<int, 4>& r) {
      return on_ball(left + r[0], top + r[1]) && on_ball(left + r[0] + r[2] - 1, top + r[1] + r[3] - 1);
    });
  };
  EXPECT_TRUE(pump_until(cut_to_the_ball, 20s)) << "with a compositor the window covers more than the ball";
  EXPECT_TRUE(pump_until(desktop_around_ball, 20s))
      << "with a compositor: " << wrong << " pixels beside the ball, the first #" << std::hex << seen;
  keep_picture(screen, "ball-with-compositor.png");

  compositor.kill_now();
  ASSERT_TRUE(pump_until([&] { return !screen.composited() && !program_composited(); }, 20s));
  // Cut again to the ball (whose pixels, as the mascot moves, are not those of the first look).
  EXPECT_TRUE(pump_until(cut_to_the_ball, 20s));
  EXPECT_TRUE(pump_until(desktop_around_ball, 20s))
      << "after the compositor: " << wrong << " pixels beside the ball, the first #" << std::hex << seen;
  keep_picture(screen, "ball-after-compositor.png");
}

// A desktop that composites before the program starts: the ball's window covers nothing of the
// screen before its page shows the ball, then no more than the ball's box, and over the desktop
// only a spot the size of the ball shows. A picture is kept.
TEST_F(BallOnScreen, OnlyTheBallShowsOverADesktopThatCompositesFromTheStart) {
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  constexpr std::uint32_t kDesktop = 0x2060a0;
  DesktopColour desktop(screen.display(), kDesktop);
  auto compositor = platform::testing::Child::start({"xcompmgr"}, false,
                                                    {"DISPLAY=" + platform::testing::gtk_test_display()});
  ASSERT_TRUE(pump_until([&] { return screen.composited(); }, 20s));

  DesktopApp* started = start({"main", "floating"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  const ::Window main = float_x_window(app, "main"), ball = float_x_window(app, "floating");
  ASSERT_TRUE(pump_until([&] { return screen.viewable(main) && screen.viewable(ball); }));
  const auto disc = disc_on_screen(app, screen, ball);
  ASSERT_TRUE(disc) << "the page never showed the ball";
  std::vector<std::array<int, 4>> covered;
  EXPECT_TRUE(pump_until(
      [&] {
        covered = screen.covered(ball);
        const auto [left, top] = screen.place(ball);
        return !covered.empty() &&
               std::all_of(covered.begin(), covered.end(), [&](const std::array<int, 4>& r) {
                 // A pixel of slack for a box at fractions of a pixel.
                 return left + r[0] >= (*disc)[0] - 1 && top + r[1] >= (*disc)[1] - 1 &&
                        left + r[0] + r[2] <= (*disc)[2] + 1 && top + r[1] + r[3] <= (*disc)[3] + 1;
               });
      },
      20s))
      << covered.size() << " rectangles, not all within the ball's box";

  // Before the pointer has ever been over the ball, the ball's window takes no click anywhere
  // (its input shape as the server has it), and a click on the main window is the main window's.
  ASSERT_EQ(run_in_page(app, "main", kCountPresses), true);
  const auto [main_left, main_top] = screen.place(main);
  const int on_main_x = main_left + 20, on_main_y = main_top + 200;
  EXPECT_FALSE(screen.takes_pointer_at(ball, on_main_x, on_main_y)) << "the ball's window takes the clicks";
  screen.move_to(on_main_x, on_main_y);
  screen.click();
  EXPECT_TRUE(pump_until([&] { return run_in_page(app, "main", kPresses).size() == 1u; }, 20s))
      << "the click did not reach the main window";

  ASSERT_TRUE(app.window("main")->hide().ok());
  ASSERT_TRUE(pump_until([&] { return !screen.viewable(main); }));

  // Every pixel not in the desktop's colour lies in one spot no larger than the ball with its margins.
  std::array<int, 4> spot{};
  auto only_a_spot_shows = [&] {
    if (!screen.grab()) return false;
    std::optional<std::array<int, 4>> box;
    for (int y = 0; y < screen.height(); ++y) {
      for (int x = 0; x < screen.width(); ++x) {
        if (screen.pixel(x, y) == kDesktop) continue;
        if (!box) box = std::array<int, 4>{x, y, x + 1, y + 1};
        (*box)[0] = std::min((*box)[0], x);
        (*box)[1] = std::min((*box)[1], y);
        (*box)[2] = std::max((*box)[2], x + 1);
        (*box)[3] = std::max((*box)[3], y + 1);
      }
    }
    if (!box) return false;  // not even the ball
    spot = *box;
    return spot[2] - spot[0] <= 200 && spot[3] - spot[1] <= 200;
  };
  EXPECT_TRUE(pump_until(only_a_spot_shows, 20s))
      << "not the desktop: " << spot[0] << "," << spot[1] << " to " << spot[2] << "," << spot[3];
  keep_picture(screen, "ball-composited-from-the-start.png");
}

// A window manager keeps both the ball and its menu above other windows, and the ball, which fills
// the screen, above all of them while it has the focus, as every click on it gives it. At every
// opening the menu is shown in front of the ball and focused, and a click on its first item, over
// the ball's disc, is the menu's; once the menu is gone the ball is above the main window as
// before. A picture with the menu open is kept.
TEST_F(BallOnScreen, TheBallsMenuOpensInFrontOfTheBallAndTakesTheClicksOverIt) {
  WindowManager manager;
  ASSERT_TRUE(manager.running()) << "openbox did not start";
  DesktopApp* started = start({"main", "floating", "context-menu"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  auto floating = app.window("floating");
  auto menu_window = app.window("context-menu");
  const ::Window main = float_x_window(app, "main"), ball = float_x_window(app, "floating");
  ASSERT_TRUE(pump_until([&] { return screen.viewable(main) && screen.viewable(ball); }));
  auto stacked = [&](::Window w) { return screen.stacking_index(screen.top_level(w)); };
  auto ignoring = [&] {
    auto through = floating->is_ignoring_cursor_events();
    return through.ok() && *through;
  };

  // Presses on the ball by button, and the menu items clicked, which do nothing more.
  ASSERT_EQ(run_in_page(app, "floating",
                        "window.__presses = []; addEventListener('pointerdown', (e) =>"
                        " __presses.push(e.button), true); return true;"),
            true);
  ASSERT_EQ(run_in_page(app, "context-menu",
                        "window.__chosen = []; addEventListener('click', (e) => {"
                        " const b = e.target.closest && e.target.closest('[role=menuitem]');"
                        " __chosen.push(b ? b.textContent : ''); e.stopPropagation(); e.preventDefault();"
                        " }, true); return true;"),
            true);
  auto left_presses_on_ball = [&] {
    return run_in_page(app, "floating", "return __presses.filter((b) => b === 0).length;");
  };
  auto chosen = [&] { return run_in_page(app, "context-menu", "return __chosen;"); };

  // The ball, once the page has placed it.
  const auto disc = disc_on_screen(app, screen, ball);
  ASSERT_TRUE(disc) << "the page never showed the ball";
  const int disc_x = ((*disc)[0] + (*disc)[2]) / 2, disc_y = ((*disc)[1] + (*disc)[3]) / 2;

  ::Window menu = 0;
  for (int round = 0; round < 7; ++round) {
    SCOPED_TRACE("opening " + std::to_string(round + 1));
    // The user right-clicks the ball's disc once it takes the pointer.
    screen.move_to(disc_x, disc_y);
    ASSERT_TRUE(pump_until([&] { return !ignoring() && screen.takes_pointer_at(ball, disc_x, disc_y); }, 20s))
        << "at " << disc_x << "," << disc_y;
    screen.click(3);
    ASSERT_TRUE(pump_until(
        [&] {
          menu = float_x_window(app, "context-menu");
          return menu && screen.viewable(menu);
        },
        20s))
        << "the ball's presses by button: " << run_in_page(app, "floating", "return __presses;").dump();
    EXPECT_TRUE(pump_until(
        [&] {
          auto focused = menu_window->is_focused();
          return focused.ok() && *focused;
        },
        20s))
        << "the menu has no focus";
    EXPECT_GT(stacked(menu), stacked(ball)) << "the ball is in front of its menu";
    if (round == 0) {
      ASSERT_TRUE(screen.grab());
      keep_picture(screen, "ball-menu-with-window-manager.png");
    }

    // A click on the first item where it lies over the ball's disc.
    const PlainJson item = run_in_page(app, "context-menu",
                                       "const b = document.querySelector('[role=menuitem]');"
                                       " const r = b.getBoundingClientRect();"
                                       " return [b.textContent, r.left, r.top, r.right, r.bottom].map("
                                       "(v) => typeof v === 'number' ? Math.round(v) : v);");
    ASSERT_TRUE(item.is_array() && item.size() == 5u) << item.dump();
    EXPECT_EQ(item[0], "开始专注");
    const auto [menu_left, menu_top] = screen.place(menu);
    const int left = std::max(menu_left + item[1].get<int>(), (*disc)[0]);
    const int top = std::max(menu_top + item[2].get<int>(), (*disc)[1]);
    const int right = std::min(menu_left + item[3].get<int>(), (*disc)[2]);
    const int bottom = std::min(menu_top + item[4].get<int>(), (*disc)[3]);
    ASSERT_TRUE(left < right && top < bottom) << "the item does not lie over the ball";
    screen.move_to((left + right) / 2, (top + bottom) / 2);
    screen.click();
    PlainJson items;
    EXPECT_TRUE(pump_until(
        [&] {
          items = chosen();
          return items.size() > static_cast<std::size_t>(round) || left_presses_on_ball() != 0;
        },
        20s));
    EXPECT_EQ(items.size(), static_cast<std::size_t>(round) + 1) << items.dump();
    if (!items.empty()) {
      EXPECT_EQ(items.back(), "开始专注");
    }
    EXPECT_EQ(left_presses_on_ball(), 0) << "the click went to the ball";

    // The menu goes; the ball is where it was among the windows.
    ASSERT_TRUE(hide_context_menu(app).ok());
    ASSERT_TRUE(pump_until([&] { return !screen.viewable(menu); }, 20s));
    EXPECT_GT(stacked(ball), stacked(main)) << "the ball is behind the main window";
    screen.move_to(100, 900);
    ASSERT_TRUE(pump_until(ignoring, 20s));
  }
}

// The ball's menu opens shown and focused at every right-click on the ball, with or without a
// window manager and whether or not the main window is hidden, and stays open until it is closed:
// the focus it lost at the previous closing, and the pointer's way back over the ball, close no
// later opening.
struct MenuCase {
  const char* name;
  bool window_manager;
  bool main_hidden;
};

class BallMenuOpening : public BallOnScreen, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(BallMenuOpening, OpensShownAndFocusedAtEveryRightClick) {
  std::optional<WindowManager> manager;
  if (GetParam().window_manager) {
    manager.emplace();
    ASSERT_TRUE(manager->running()) << "openbox did not start";
  }
  DesktopApp* started = start({"main", "floating", "context-menu"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  auto floating = app.window("floating");
  auto menu_window = app.window("context-menu");
  const ::Window main = float_x_window(app, "main"), ball = float_x_window(app, "floating");
  ASSERT_TRUE(pump_until([&] { return screen.viewable(main) && screen.viewable(ball); }));
  if (GetParam().main_hidden) {
    ASSERT_TRUE(app.window("main")->hide().ok());
    ASSERT_TRUE(pump_until([&] { return !screen.viewable(main); }));
  }
  auto ignoring = [&] {
    auto through = floating->is_ignoring_cursor_events();
    return through.ok() && *through;
  };
  const auto disc = disc_on_screen(app, screen, ball);
  ASSERT_TRUE(disc) << "the page never showed the ball";
  const int disc_x = ((*disc)[0] + (*disc)[2]) / 2, disc_y = ((*disc)[1] + (*disc)[3]) / 2;

  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("opening " + std::to_string(round + 1));
    screen.move_to(disc_x, disc_y);
    ASSERT_TRUE(
        pump_until([&] { return !ignoring() && screen.takes_pointer_at(ball, disc_x, disc_y); }, 20s));
    screen.click(3);
    ::Window menu = 0;
    ASSERT_TRUE(pump_until(
        [&] {
          menu = float_x_window(app, "context-menu");
          auto focused = menu_window->is_focused();
          return menu && screen.viewable(menu) && focused.ok() && *focused;
        },
        20s))
        << "the menu is not shown and focused";
    // Still open once the page has answered after it: nothing left over closes it.
    ASSERT_EQ(run_in_page(app, "context-menu", "return !!document.querySelector('[role=menuitem]');"), true);
    auto open = read_context_menu_snapshot(app);
    ASSERT_TRUE(open.ok());
    EXPECT_FALSE(open->is_null()) << "the menu closed itself";
    EXPECT_TRUE(screen.viewable(menu)) << "the menu closed itself";

    ASSERT_TRUE(hide_context_menu(app).ok());
    ASSERT_TRUE(pump_until([&] { return !screen.viewable(menu); }, 20s));
    screen.move_to(100, 900);
    ASSERT_TRUE(pump_until(ignoring, 20s));
  }
}

INSTANTIATE_TEST_SUITE_P(
    BallOnScreen, BallMenuOpening,
    ::testing::Values(MenuCase{"WithoutAWindowManager", false, false},
                      MenuCase{"WithoutAWindowManagerAndTheMainWindowHidden", false, true},
                      MenuCase{"WithAWindowManagerAndTheMainWindowHidden", true, true}),
    [](const ::testing::TestParamInfo<MenuCase>& c) { return std::string(c.param.name); });

TEST_F(BallOnScreen, AFileDroppedOnTheBallShowsInTheEditorUnderItsOwnName) {
  DesktopApp* started = start({"main", "floating"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  // The workspace has read the attachment names before the drop.
  ASSERT_TRUE(pump_until([&] {
    return run_in_page(app, "main", "return !!document.querySelector('[data-new-task-drop-zone]');") == true;
  }));

  // The ball stores the dropped file under an id of its own and hands that id to the main window.
  const PlainJson stored = run_in_page(
      app, "floating",
      "const h = window.webkit.messageHandlers.larkwell;"
      "const r = JSON.parse(await h.postMessage({command: 'larkwell_import_attachment_file',"
      " args: {name: '报价单.txt', data: 'cXVvdGUK'}}));"
      "if (!r.ok) return r; const id = r.value;"
      "await h.postMessage({command: 'framework:event.emit', args: {event: 'larkwell-floating-drop', payload:"
      " {requestId: 7, mode: 'new-task', taskId: null, attachmentPaths: [id], draft: null, notice: '',"
      " arranged: false}}});"
      "return id;");
  ASSERT_TRUE(stored.is_string()) << stored.dump();

  PlainJson listed;
  EXPECT_TRUE(pump_until(
      [&] {
        listed = run_in_page(
            app, "main",
            "const e = document.querySelector('.attachment-entry'); return e ? e.innerText : null;");
        return listed.is_string() && listed.get<std::string>().find("报价单") != std::string::npos;
      },
      20s))
      << listed.dump();
  EXPECT_EQ(listed.is_string() ? listed.get<std::string>().find(stored.get<std::string>()) : 0,
            std::string::npos)
      << "the stored file's id is no name for the user";
}

// Another program's window on the screen: an xterm that notes each press of the first button it
// gets, as a terminal program asks for the mouse's presses.
class ClickedTerminal {
 public:
  ClickedTerminal(int x, int y) : presses_(dir_.path() / "presses") {
    // The file is there once the terminal is ready for clicks: the shell made it as it started the
    // reader, after asking the terminal for presses.
    process_ = platform::testing::Child::start(
        {"xterm", "-T", kTitle, "-geometry", "24x5+" + std::to_string(x) + "+" + std::to_string(y), "-e",
         "sh", "-c", "printf '\\033[?1000h'; stty raw -echo; exec cat > \"$0\"", presses_.string()},
        false, {"DISPLAY=" + platform::testing::gtk_test_display()}, true);
  }
  bool ready() const { return std::filesystem::exists(presses_); }
  // A press of the first button comes as ESC [ M and a space, then the place.
  int presses() const {
    // Read whole by the core's reader: GCC 12 at -O2 sees a possible null dereference in a string
    // built from a stream's iterators.
    auto read = read_file(presses_);
    const std::string got = read.ok() ? *read : std::string();
    int count = 0;
    for (std::size_t at = got.find("\x1b[M "); at != std::string::npos; at = got.find("\x1b[M ", at + 1))
      ++count;
    return count;
  }
  static constexpr const char* kTitle = "larkwell-test-terminal";

 private:
  platform::testing::TempDir dir_;
  std::filesystem::path presses_;
  platform::testing::Child process_;
};

// The top-level window of that title, or 0.
::Window window_titled(Display* display, const char* title) {
  std::function<::Window(::Window)> search = [&](::Window w) -> ::Window {
    char* name = nullptr;
    if (XFetchName(display, w, &name) && name) {
      const bool found = std::string(name) == title;
      XFree(name);
      if (found) return w;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;
    if (XQueryTree(display, w, &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i) found = search(children[i]);
    }
    if (children) XFree(children);
    return found;
  };
  return search(DefaultRootWindow(display));
}

// A desktop whose window manager frames the ball's window and whose compositor shows it through
// its clear pixels: the programs it runs, in order.
struct CompositedDesktop {
  const char* name;
  std::vector<std::string> compositor;  // none when the window manager composites itself
  std::vector<std::string> window_manager;
};

// A failure names the desktop, not the bytes of its programs' names.
void PrintTo(const CompositedDesktop& desktop, std::ostream* out) { *out << desktop.name; }

class BallOnACompositedDesktop : public BallOnScreen,
                                 public ::testing::WithParamInterface<CompositedDesktop> {};

// The ball's window fills the work area above every other window, and a window manager puts it
// in a frame of its own, which takes the pointer wherever the window's bounding shape reaches: a
// click far from the ball reaches the window below right after the start, after the ball has
// taken the pointer under a hover and after a drag of it.
TEST_P(BallOnACompositedDesktop, AClickFarFromTheBallReachesTheWindowBelow) {
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  std::optional<platform::testing::Child> compositor;
  if (!GetParam().compositor.empty()) {
    compositor = platform::testing::Child::start(GetParam().compositor, false,
                                                 {"DISPLAY=" + platform::testing::gtk_test_display()});
  }
  WindowManager manager(GetParam().window_manager);
  ASSERT_TRUE(manager.running()) << "the window manager did not start";
  ASSERT_TRUE(pump_until([&] { return screen.composited(); }, 20s)) << "nothing composites the screen";
  // At the left, below the middle: beside the main window and far from the ball at the top right.
  ClickedTerminal terminal(20, 640);
  ::Window terminal_window = 0;
  ASSERT_TRUE(pump_until(
      [&] {
        terminal_window = window_titled(screen.display(), ClickedTerminal::kTitle);
        return terminal.ready() && terminal_window && screen.viewable(terminal_window);
      },
      60s))
      << "the terminal did not start";
  XWindowAttributes size{};
  ASSERT_TRUE(XGetWindowAttributes(screen.display(), terminal_window, &size));
  const auto [terminal_left, terminal_top] = screen.place(terminal_window);
  const int at_x = terminal_left + size.width / 2, at_y = terminal_top + size.height / 2;
  auto click_terminal = [&](int presses, const char* when) {
    screen.move_to(at_x, at_y);
    screen.click();
    EXPECT_TRUE(pump_until([&] { return terminal.presses() >= presses; }, 20s))
        << when << ": the terminal got " << terminal.presses() << " of " << presses << " presses";
  };

  DesktopApp* started = start({"main", "floating"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  const ::Window ball = float_x_window(app, "floating");
  ASSERT_TRUE(pump_until([&] { return screen.viewable(ball); }));
  click_terminal(1, "right after the start");

  const auto disc = disc_on_screen(app, screen, ball);
  ASSERT_TRUE(disc) << "the page never showed the ball";
  const int disc_x = ((*disc)[0] + (*disc)[2]) / 2, disc_y = ((*disc)[1] + (*disc)[3]) / 2;
  auto floating = app.window("floating");
  auto takes_pointer = [&] {
    auto through = floating->is_ignoring_cursor_events();
    return through.ok() && !*through && screen.takes_pointer_at(ball, disc_x, disc_y);
  };
  screen.move_to(disc_x, disc_y);
  ASSERT_TRUE(pump_until(takes_pointer, 20s)) << "the ball never took the pointer";
  click_terminal(2, "after a hover");

  // A drag of the ball 300 pixels to the left and 200 down, in steps, as a hand does.
  screen.move_to(disc_x, disc_y);
  ASSERT_TRUE(pump_until(takes_pointer, 20s));
  takes_clicks_on_the_server();
  XTestFakeButtonEvent(screen.display(), 1, True, CurrentTime);
  std::optional<std::array<int, 4>> at = disc;
  for (int step = 1; step <= 10; ++step) {
    const auto was = at;
    screen.move_to(disc_x - step * 30, disc_y + step * 20);
    ASSERT_TRUE(pump_until([&] { return (at = disc_on_screen(app, screen, ball)) && at != was; }, 20s))
        << "the ball did not follow step " << step;
  }
  XTestFakeButtonEvent(screen.display(), 1, False, CurrentTime);
  XFlush(screen.display());
  click_terminal(3, "after a drag");
}

INSTANTIATE_TEST_SUITE_P(
    BallOnScreen, BallOnACompositedDesktop,
    ::testing::Values(CompositedDesktop{"OpenboxAndXcompmgr", {"xcompmgr"}, {"openbox", "--sm-disable"}},
                      CompositedDesktop{"Xfwm4WithItsCompositor", {}, {"xfwm4", "--compositor=on"}}),
    [](const ::testing::TestParamInfo<CompositedDesktop>& c) { return std::string(c.param.name); });

// The screen's pixels inside a rectangle {left, top, right, bottom} that are not `colour`.
// The colour the theme paints beneath the ball's page, where the page's pixels are clear.
std::uint32_t window_background(DesktopApp& app) {
  auto window = std::static_pointer_cast<platform::desktop::DesktopWindow>(app.window("floating"));
  GtkWidget* top_level = gtk_widget_get_toplevel(GTK_WIDGET(window->web_view()));
  cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(one);
  gtk_render_background(gtk_widget_get_style_context(top_level), cr, 0, 0, 1, 1);
  cairo_destroy(cr);
  cairo_surface_flush(one);
  const std::uint32_t colour =
      *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(one)) & 0xffffff;
  cairo_surface_destroy(one);
  return colour;
}

int pixels_other_than(const FloatScreen& screen, const std::array<int, 4>& r, std::uint32_t colour) {
  int other = 0;
  for (int y = std::max(0, r[1]); y < std::min(screen.height(), r[3]); ++y) {
    for (int x = std::max(0, r[0]); x < std::min(screen.width(), r[2]); ++x)
      other += screen.pixel(x, y) != colour;
  }
  return other;
}

// Dragged across a composited desktop, the ball leaves nothing of itself behind: where it was
// shows the desktop again, from the release on. The web engine's own frames of the page keep the
// ball at every place it was painted; the window's cut, which goes with the ball, leaves them out.
// Pictures 0.2 s after the release and once the ball has come to rest are kept.
TEST_F(BallOnScreen, ADraggedBallLeavesNoTrailOverACompositedDesktop) {
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  constexpr std::uint32_t kDesktop = 0x2060a0;
  DesktopColour desktop(screen.display(), kDesktop);
  auto compositor = platform::testing::Child::start({"xcompmgr"}, false,
                                                    {"DISPLAY=" + platform::testing::gtk_test_display()});
  ASSERT_TRUE(pump_until([&] { return screen.composited(); }, 20s));
  const ::Window ball = ball_alone(screen);
  ASSERT_NE(ball, 0u);
  DesktopApp& app = *program;
  // Where the ball has come to rest (it moves into its place as it first shows).
  std::optional<std::array<int, 4>> before, seen;
  ASSERT_TRUE(pump_until([&] {
    seen = before;
    before = disc_on_screen(app, screen, ball);
    return before && before == seen;
  })) << "the page never showed the ball at rest";

  // The user drags it 400 pixels to the left and 300 down, as a hand does, in steps.
  const int from_x = ((*before)[0] + (*before)[2]) / 2, from_y = ((*before)[1] + (*before)[3]) / 2;
  // Pressed once the ball's page sees the pointer on the ball.
  ASSERT_EQ(run_in_page(app, "floating",
                        "window.__seen = []; addEventListener('pointermove', (e) =>"
                        " __seen.push([e.screenX, e.screenY]), true); return true;"),
            true);
  screen.move_to(from_x, from_y);
  ASSERT_TRUE(pump_until(
      [&] {
        return screen.takes_pointer_at(ball, from_x, from_y) &&
               run_in_page(app, "floating",
                           "return __seen.some(([x, y]) => x === " + std::to_string(from_x) +
                               " && y === " + std::to_string(from_y) + ");") == true;
      },
      20s));
  XTestFakeButtonEvent(screen.display(), 1, True, CurrentTime);
  // Each step once the page has drawn the ball there: a frame of the ball at every place.
  std::optional<std::array<int, 4>> after = before, halfway;
  for (int step = 1; step <= 10; ++step) {
    const auto was = after;
    screen.move_to(from_x - step * 40, from_y + step * 30);
    ASSERT_TRUE(pump_until([&] { return (after = disc_on_screen(app, screen, ball)) && after != was; }, 20s))
        << "the ball did not follow step " << step;
    if (step == 5) halfway = after;
  }
  XTestFakeButtonEvent(screen.display(), 1, False, CurrentTime);
  XSync(screen.display(), False);
  const auto released = std::chrono::steady_clock::now();

  // Where it started and where it was halfway show the desktop: 0.2 s after the release, as a
  // person sees it, and from then on. The cut left both places long before the release.
  auto grown = [](const std::array<int, 4>& r) {
    return std::array<int, 4>{r[0] - 8, r[1] - 8, r[2] + 8, r[3] + 8};
  };
  int left_behind = 0;
  auto look = [&] {
    if (!screen.grab()) return false;
    left_behind = pixels_other_than(screen, grown(*before), kDesktop) +
                  pixels_other_than(screen, grown(*halfway), kDesktop);
    return true;
  };
  pump_until([&] { return std::chrono::steady_clock::now() - released >= 200ms; }, 1s);
  ASSERT_TRUE(look());
  keep_picture(screen, "ball-0.2-s-after-a-drag-with-compositor.png");
  EXPECT_EQ(left_behind, 0) << "pixels of the ball left along its way 0.2 s after the release";
  screen.move_to(40, 1000);
  // At rest: the ball's window covers only where the ball is now.
  const auto [left, top] = screen.place(ball);
  std::vector<std::array<int, 4>> covered;
  EXPECT_TRUE(pump_until(
      [&] {
        covered = screen.covered(ball);
        const auto now = disc_on_screen(app, screen, ball);
        return now && !covered.empty() &&
               std::all_of(covered.begin(), covered.end(), [&](const std::array<int, 4>& r) {
                 return left + r[0] >= (*now)[0] - 1 && top + r[1] >= (*now)[1] - 1 &&
                        left + r[0] + r[2] <= (*now)[2] + 1 && top + r[1] + r[3] <= (*now)[3] + 1;
               });
      },
      20s))
      << covered.size() << " rectangles of the window's cut, not all where the ball is";
  ASSERT_TRUE(look());
  EXPECT_EQ(left_behind, 0) << "pixels of the ball left along its way";
  keep_picture(screen, "ball-after-a-drag-with-compositor.png");
}

// Without a compositor the ball's window covers only what its page paints of the ball: not the
// margin beyond the ball's box where it takes the pointer, nor the clear rim of the box around
// the mascot's body, both of which showed as an opaque ring of the window's background. So with
// openbox, which puts the window in a frame of its own cut, as without a window manager. A
// picture is kept.
class BallOwnDisc : public BallOnScreen, public ::testing::WithParamInterface<bool> {};

TEST_P(BallOwnDisc, WithoutACompositorOnlyTheBallsOwnDiscShows) {
  std::optional<WindowManager> manager;
  if (GetParam()) {
    manager.emplace();
    ASSERT_TRUE(manager->running()) << "openbox did not start";
  }
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_FALSE(screen.composited());
  const ::Window ball = ball_alone(screen);
  ASSERT_NE(ball, 0u);
  DesktopApp& app = *program;
  constexpr std::uint32_t kDesktop = 0x2060a0;
  DesktopColour desktop(screen.display(), kDesktop);
  const auto disc = disc_on_screen(app, screen, ball);
  ASSERT_TRUE(disc) << "the page never showed the ball";

  // What the window covers lies within the ball's 64 x 64 box.
  using Rects = std::vector<std::array<int, 4>>;
  Rects covered;
  const auto [left, top] = screen.place(ball);
  auto within_the_ball = [&] {
    covered = screen.covered(ball);
    if (covered.empty() || covered == Rects{{0, 0, 1280, 1024}}) return false;
    for (const auto& r : covered) {
      if (left + r[0] < (*disc)[0] || top + r[1] < (*disc)[1] || left + r[0] + r[2] > (*disc)[2] ||
          top + r[1] + r[3] > (*disc)[3])
        return false;
    }
    return true;
  };
  EXPECT_TRUE(pump_until(within_the_ball, 20s)) << covered.size() << " rectangles beyond the ball's box";

  // Within the box the screen shows the ball as painted and the desktop around it, and no pixel
  // of the window's own background, which the theme paints beneath the page's clear pixels.
  const std::uint32_t background = window_background(app);
  ASSERT_NE(background, kDesktop);
  int of_the_background = 0, of_the_ball = 0;
  EXPECT_TRUE(pump_until(
      [&] {
        if (!screen.grab()) return false;
        of_the_background = of_the_ball = 0;
        for (int y = (*disc)[1]; y < (*disc)[3]; ++y) {
          for (int x = (*disc)[0]; x < (*disc)[2]; ++x) {
            const std::uint32_t p = screen.pixel(x, y);
            of_the_background += p == background;
            of_the_ball += p != background && p != kDesktop;
          }
        }
        return of_the_background == 0 && of_the_ball > 0;
      },
      20s))
      << of_the_background << " pixels of the window's background, " << of_the_ball << " of the ball";
  // The middle of the ball is painted; the corners of its box and the rim of its disc are not.
  const int cx = ((*disc)[0] + (*disc)[2]) / 2, cy = ((*disc)[1] + (*disc)[3]) / 2;
  EXPECT_NE(screen.pixel(cx, cy), kDesktop);
  for (const auto& [x, y] :
       {std::pair{(*disc)[0], (*disc)[1]}, std::pair{(*disc)[2] - 1, (*disc)[1]},
        std::pair{(*disc)[0] + 1, cy}, std::pair{(*disc)[2] - 2, cy}, std::pair{cx, (*disc)[1] + 1}}) {
    EXPECT_EQ(screen.pixel(x, y), kDesktop)
        << "at " << x - (*disc)[0] << ", " << y - (*disc)[1] << " of the box";
  }
  keep_picture(screen, GetParam() ? "ball-without-compositor-own-disc-openbox.png"
                                  : "ball-without-compositor-own-disc.png");
}

INSTANTIATE_TEST_SUITE_P(BallOnScreen, BallOwnDisc, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& c) {
                           return std::string(c.param ? "WithOpenbox" : "WithoutAWindowManager");
                         });

// The figure's soft shadow beneath its breathing body, where the screen keeps what the page painted
// before (the web engine's bitmap renderer lays each frame over it, so a soft pixel painted again
// grows more opaque): under a compositor it stays as faint as it is drawn, and without one, where
// the window shows only what is painted at least half opaque, it never shows. Read on the lowest
// row of the ball's box, below all the body reaches, for ten seconds of breathing on a light
// desktop, as how far the shadow's colour has darkened it.
class BallShadow : public BallOnScreen, public ::testing::WithParamInterface<bool> {};

TEST_P(BallShadow, StaysAsFaintAsItIsDrawnWhileTheFigureBreathes) {
  const bool composited = GetParam();
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  constexpr std::uint32_t kDesktop = 0xe0e0e0;
  DesktopColour desktop(screen.display(), kDesktop);
  std::optional<platform::testing::Child> compositor;
  if (composited) {
    compositor.emplace(platform::testing::Child::start({"xcompmgr"}, false,
                                                       {"DISPLAY=" + platform::testing::gtk_test_display()}));
    ASSERT_TRUE(pump_until([&] { return screen.composited(); }, 20s));
  }
  const ::Window ball = ball_alone(screen);
  ASSERT_NE(ball, 0u);
  DesktopApp& app = *program;
  ASSERT_TRUE(pump_until(
      [&] { return run_in_page(app, "floating", "return !!document.querySelector('.vd-shadow');") == true; },
      20s))
      << "the ball shows no figure";
  const auto disc = disc_on_screen(app, screen, ball);
  ASSERT_TRUE(disc) << "the page never showed the ball";
  // The share of the way from the desktop's red to the shadow's (#26429B) a pixel has gone.
  auto shade = [](std::uint32_t p) { return (0xe0 - static_cast<double>((p >> 16) & 0xff)) / (0xe0 - 0x26); };
  const int row = (*disc)[3] - 1;
  double darkest = 0;
  int darkest_x = 0, readings = 0;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    pump_until([] { return false; }, 250ms);
    ASSERT_TRUE(screen.grab());
    ++readings;
    for (int x = (*disc)[0]; x < (*disc)[2]; ++x) {
      const double s = shade(screen.pixel(x, row));
      if (s > darkest) {
        darkest = s;
        darkest_x = x - (*disc)[0];
      }
    }
  }
  ASSERT_GT(readings, 10);
  // Drawn, the shadow there is at most 0.09 opaque; without a compositor it is not shown at all.
  EXPECT_LE(darkest, composited ? 0.15 : 0.02)
      << "the row darkened by " << darkest << " at " << darkest_x << " of the box";
  if (composited) {
    // The shadow is drawn there: the row is not the bare desktop.
    double middle = 0;
    for (int x = (*disc)[0] + 28; x < (*disc)[0] + 36; ++x)
      middle = std::max(middle, shade(screen.pixel(x, row)));
    EXPECT_GT(middle, 0.01) << "no shadow under the figure";
  }
  keep_picture(screen, composited ? "ball-shadow-xcompmgr.png" : "ball-shadow-without-compositor.png");
}

INSTANTIATE_TEST_SUITE_P(BallOnScreen, BallShadow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& c) {
                           return std::string(c.param ? "UnderACompositor" : "WithoutACompositor");
                         });

// Without a compositor, on a dark desktop under openbox, the ball's window keeps covering only what
// its page paints of the ball after the tray's menu was used and a reminder card came and went (the
// circle grows and shrinks again as the card arrives): no ring of the window's light background
// round the disc, while the card shows and after. Pictures of both are kept.
TEST_F(BallOnScreen, AfterTheTrayMenuAndAReminderCardTheBallShowsNoRingWithoutACompositor) {
  WindowManager manager;
  ASSERT_TRUE(manager.running()) << "openbox did not start";
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_FALSE(screen.composited());
  constexpr std::uint32_t kDesktop = 0x101418;
  DesktopColour desktop(screen.display(), kDesktop);
  DesktopApp* started = start({"main", "floating", "context-menu"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  const ::Window ball = float_x_window(app, "floating");
  ASSERT_TRUE(pump_until([&] { return screen.viewable(ball); }));
  std::optional<std::array<int, 4>> disc = disc_on_screen(app, screen, ball), seen;
  ASSERT_TRUE(disc) << "the page never showed the ball";

  // The tray's menu, opened by the tray and closed again.
  screen.move_to(100, 1000);
  ASSERT_TRUE(open_context_menu(app, false, 1200, 1020, false).ok());
  ASSERT_TRUE(pump_until(
      [&] {
        const ::Window menu = float_x_window(app, "context-menu");
        return menu && screen.viewable(menu);
      },
      20s));
  ASSERT_TRUE(hide_context_menu(app).ok());
  ASSERT_TRUE(pump_until([&] { return !screen.viewable(float_x_window(app, "context-menu")); }, 20s));
  // A reminder's card on the ball, then its panel closed as its count ends.
  ASSERT_TRUE(
      app.emit_to(
             kFloatingWindowLabel, kFloatingRemindEvent,
             PlainJson{{"instanceId", "r1"}, {"taskId", "t1"}, {"title", "报价单"}, {"customerName", "王总"}})
          .ok());
  auto panel_open = [&] {
    return run_in_page(app, "floating", "return !!document.querySelector('.ostrel-float-panel');") == true;
  };
  ASSERT_TRUE(pump_until(panel_open, 20s)) << "the reminder card did not show";
  // Round the disc, beyond its soft edge and outside the card, only the desktop shows: a ring of
  // any colour there, the theme's or the theme's blended with the page's faint pixels, counts.
  int ringed = 0;
  auto no_ring = [&](const std::array<int, 4>& d, const std::optional<std::array<int, 4>>& card) {
    if (!screen.grab()) return false;
    ringed = 0;
    const double cx = (d[0] + d[2]) / 2.0, cy = (d[1] + d[3]) / 2.0, reach = (d[2] - d[0]) / 2.0 + 2;
    for (int y = d[1] - 4; y < d[3] + 4; ++y) {
      for (int x = d[0] - 4; x < d[2] + 4; ++x) {
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= reach) continue;
        if (card && x >= (*card)[0] - 2 && x < (*card)[2] + 2 && y >= (*card)[1] - 2 && y < (*card)[3] + 2)
          continue;
        ringed += screen.pixel(x, y) != kDesktop;
      }
    }
    return ringed == 0;
  };
  {
    const auto [left, top] = screen.place(ball);
    std::optional<std::array<int, 4>> card;
    EXPECT_TRUE(pump_until(
        [&] {
          seen = disc;
          disc = disc_on_screen(app, screen, ball);
          const PlainJson box = run_in_page(app, "floating",
                                            "const p = document.querySelector('.ostrel-float-panel');"
                                            " if (!p) return null; const r = p.getBoundingClientRect();"
                                            " return [r.left, r.top, r.right, r.bottom].map(Math.round);");
          if (!box.is_array()) return false;
          card = std::array<int, 4>{left + box[0].get<int>(), top + box[1].get<int>(),
                                    left + box[2].get<int>(), top + box[3].get<int>()};
          return disc && disc == seen && no_ring(*disc, card);
        },
        20s))
        << ringed << " pixels round the ball other than the desktop's while the card shows";
    keep_picture(screen, "ball-with-reminder-card-after-tray-menu-without-compositor.png");
  }
  ASSERT_TRUE(app.emit_to(kFloatingWindowLabel, kFloatingCollapseEvent, nullptr).ok());
  ASSERT_TRUE(pump_until([&] { return !panel_open(); }, 20s)) << "the panel did not close";
  // The ball at rest where it was.
  ASSERT_TRUE(pump_until([&] {
    seen = disc;
    disc = disc_on_screen(app, screen, ball);
    return disc && disc == seen;
  }));

  // No pixel of the window's background within the ball's box: the page paints none.
  const std::uint32_t background = window_background(app);
  ASSERT_NE(background, kDesktop);
  int of_the_background = 0;
  EXPECT_TRUE(pump_until(
      [&] {
        if (!screen.grab()) return false;
        of_the_background = 0;
        for (int y = (*disc)[1] - 4; y < (*disc)[3] + 4; ++y) {
          for (int x = (*disc)[0] - 4; x < (*disc)[2] + 4; ++x)
            of_the_background += screen.pixel(x, y) == background;
        }
        return of_the_background == 0;
      },
      20s))
      << of_the_background << " pixels of the window's background round the ball";
  EXPECT_TRUE(pump_until([&] { return no_ring(*disc, std::nullopt); }, 20s))
      << ringed << " pixels round the ball other than the desktop's";
  // The corners of the ball's box are the desktop's.
  EXPECT_EQ(screen.pixel((*disc)[0], (*disc)[1]), kDesktop);
  EXPECT_EQ(screen.pixel((*disc)[2] - 1, (*disc)[3] - 1), kDesktop);
  keep_picture(screen, "ball-after-tray-menu-and-reminder-without-compositor.png");
}

// With openbox and a compositor the ball's window is cut to the ball, as openbox's frame takes the
// window's bounding shape, and its clear pixels there show what lies beneath: its shape is not
// set again as the mascot moves, nor when its page paints.
TEST_F(BallOnScreen, UnderOpenboxAndACompositorTheBallsWindowIsCutToTheBallAndNotShapedAsItPaints) {
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  auto compositor = platform::testing::Child::start({"xcompmgr"}, false,
                                                    {"DISPLAY=" + platform::testing::gtk_test_display()});
  ASSERT_TRUE(pump_until([&] { return screen.composited(); }, 20s));
  WindowManager manager;
  ASSERT_TRUE(manager.running()) << "openbox did not start";
  const ::Window ball = ball_alone(screen);
  ASSERT_NE(ball, 0u);
  const auto disc = disc_on_screen(*program, screen, ball);
  ASSERT_TRUE(disc) << "the page never showed the ball";
  using Rects = std::vector<std::array<int, 4>>;
  const auto [left, top] = screen.place(ball);
  auto within_the_ball = [&](const Rects& rects) {
    return !rects.empty() && std::all_of(rects.begin(), rects.end(), [&](const std::array<int, 4>& r) {
      return left + r[0] >= (*disc)[0] - 1 && top + r[1] >= (*disc)[1] - 1 &&
             left + r[0] + r[2] <= (*disc)[2] + 1 && top + r[1] + r[3] <= (*disc)[3] + 1;
    });
  };
  Rects cut;
  ASSERT_TRUE(pump_until([&] { return within_the_ball(cut = screen.covered(ball)); }, 20s))
      << cut.size() << " rectangles, not all within the ball's box";
  // Its frame, which openbox gives the window's shape, covers no more.
  EXPECT_TRUE(pump_until([&] { return within_the_ball(screen.covered(screen.top_level(ball))); }, 20s));
  int event_base = 0, error_base = 0;
  ASSERT_TRUE(XShapeQueryExtension(screen.display(), &event_base, &error_base));
  XShapeSelectInput(screen.display(), ball, ShapeNotifyMask);
  XSync(screen.display(), False);

  // The mascot moves while the page paints a few seconds of frames.
  ASSERT_EQ(
      run_in_page(*program, "floating",
                  "window.__frames = 0; const next = () => { ++__frames; requestAnimationFrame(next); };"
                  " requestAnimationFrame(next); return true;"),
      true);
  ASSERT_TRUE(
      pump_until([&] { return run_in_page(*program, "floating", "return __frames > 120;") == true; }, 60s));
  XSync(screen.display(), False);
  int requests = 0;
  XEvent e;
  while (XCheckTypedWindowEvent(screen.display(), ball, event_base + ShapeNotify, &e))
    requests += reinterpret_cast<XShapeEvent&>(e).kind == ShapeBounding;
  EXPECT_EQ(requests, 0) << "the ball's window was shaped as its page painted";
  EXPECT_EQ(screen.covered(ball), cut);
}

// A selection window above the line it works on grows upwards when its page asks for more room
// (a translation in the card, the read-aloud bar in the toolbar): its lower edge stays where it
// was, above the line, as the X server places it.
TEST_F(BallOnScreen, ASelectionWindowAboveItsLineGrowsUpwards) {
  DesktopApp* started = start({"main"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_TRUE(selection::ensure_selection_windows(app).ok());
  const SelectionRect line{300, 700, 600, 720};
  struct Case {
    std::string_view label;
    double width, height, grown;
    int margin;  // the page's transparent frame, which may reach over the line
  } cases[] = {{selection::kCardLabel, 438, 320, 520, 0}, {selection::kToolbarLabel, 300, 66, 110, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label));
    ASSERT_TRUE(
        selection::place_selection_window(app, c.label, c.width, c.height, false, true, line, false).ok());
    ::Window id = 0;
    std::pair<int, int> at;
    ASSERT_TRUE(pump_until(
        [&] {
          id = float_x_window(app, std::string(c.label).c_str());
          return id && screen.viewable(id);
        },
        20s));
    XWindowAttributes a{};
    ASSERT_TRUE(pump_until([&] {
      at = screen.place(id);
      return XGetWindowAttributes(screen.display(), id, &a) && a.height == static_cast<int>(c.height);
    }));
    const int bottom = at.second + a.height;
    ASSERT_LE(bottom - c.margin, line[1]) << "placed over the line";
    ASSERT_TRUE(
        selection::place_selection_window(app, c.label, c.width, c.grown, false, true, line, false).ok());
    EXPECT_TRUE(pump_until(
        [&] {
          at = screen.place(id);
          return XGetWindowAttributes(screen.display(), id, &a) && a.height == static_cast<int>(c.grown) &&
                 at.second + a.height == bottom;
        },
        20s))
        << "now " << at.second << " + " << a.height << ", its lower edge was " << bottom;
    selection::hide_selection_window(app, c.label);
  }
}

// The tray menu opened after the ball's menu leaves no item with the focus that the item chosen
// in the ball's menu ("打开面板", the tray menu's first too) had there, which drew it highlighted,
// and draws none hovered where the pointer last was over the ball's menu until the pointer comes
// over it. A picture is kept.
TEST_F(BallOnScreen, TheTrayMenuAfterTheBallsMenuHighlightsNothingLeftFromIt) {
  DesktopApp* started = start({"floating", "context-menu"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  auto menu_window = app.window("context-menu");
  auto shown_menu = [&] {
    const ::Window menu = float_x_window(app, "context-menu");
    auto focused = menu_window->is_focused();
    return menu && screen.viewable(menu) && focused.ok() && *focused;
  };
  // The items' rectangles on the screen, once the page has drawn the opening's items.
  auto items = [&](std::size_t count) {
    std::vector<std::array<int, 4>> rects;
    pump_until([&] {
      const PlainJson r = run_in_page(app, "context-menu",
                                      "return [...document.querySelectorAll('[role=menuitem]')].map((b) => {"
                                      " const r = b.getBoundingClientRect();"
                                      " return [r.left, r.top, r.right, r.bottom].map(Math.round); });");
      if (!r.is_array() || r.size() != count) return false;
      const auto [left, top] = screen.place(float_x_window(app, "context-menu"));
      rects.clear();
      for (const auto& b : r) {
        rects.push_back(
            {left + b[0].get<int>(), top + b[1].get<int>(), left + b[2].get<int>(), top + b[3].get<int>()});
      }
      return true;
    });
    return rects;
  };
  // The highlighted items: those whose top-left inside corner is not the panel's own colour.
  auto highlighted = [&](const std::vector<std::array<int, 4>>& rects) {
    std::vector<int> lit;
    if (!screen.grab() || rects.empty()) return lit;
    const std::uint32_t panel = screen.pixel(rects[0][0] - 2, rects[0][1] + 2);
    for (std::size_t i = 0; i < rects.size(); ++i) {
      if (screen.pixel(rects[i][0] + 6, rects[i][1] + 3) != panel) lit.push_back(static_cast<int>(i));
    }
    return lit;
  };

  // The ball's menu at 600, 400: the pointer onto its last item ("打开面板", the tray menu's first
  // too), which takes the focus as a click on it does, and the menu closes.
  screen.move_to(600, 400);
  ASSERT_TRUE(open_context_menu(app, true, 600, 400, false).ok());
  ASSERT_TRUE(pump_until(shown_menu, 20s));
  auto ball_items = items(4);
  ASSERT_EQ(ball_items.size(), 4u);
  screen.move_to((ball_items[3][0] + ball_items[3][2]) / 2, (ball_items[3][1] + ball_items[3][3]) / 2);
  ASSERT_TRUE(pump_until([&] { return highlighted(ball_items) == std::vector<int>{3}; }, 20s))
      << "the pointed item is not highlighted";
  ASSERT_EQ(run_in_page(app, "context-menu",
                        "const b = [...document.querySelectorAll('[role=menuitem]')][3]; b.focus();"
                        " return document.activeElement === b;"),
            true);
  ASSERT_TRUE(hide_context_menu(app).ok());
  ASSERT_TRUE(pump_until([&] { return !screen.viewable(float_x_window(app, "context-menu")); }, 20s));

  // The tray menu, with the pointer away from it, on a panel's icon.
  screen.move_to(100, 1020);
  ASSERT_TRUE(open_context_menu(app, false, 1200, 1020, false).ok());
  ASSERT_TRUE(pump_until(shown_menu, 20s));
  auto tray_items = items(5);
  ASSERT_EQ(tray_items.size(), 5u);
  EXPECT_EQ(run_in_page(app, "context-menu", "return !!document.activeElement.closest('[role=menuitem]');"),
            false)
      << "an item still has the focus";
  // Nor is one drawn hovered where the pointer last was over the ball's menu: it is far from here.
  ASSERT_EQ(run_in_page(app, "context-menu",
                        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                        " return true;"),
            true);
  takes_clicks_on_the_server();
  EXPECT_EQ(
      run_in_page(app, "context-menu", "return document.querySelectorAll('[role=menuitem]:hover').length;"),
      0)
      << "an item is hovered with the pointer away from the menu";
  EXPECT_EQ(highlighted(tray_items), std::vector<int>{});
  keep_picture(screen, "tray-menu-after-ball-menu.png");

  // Once the pointer comes over an item, that item alone is drawn highlighted.
  screen.move_to((tray_items[2][0] + tray_items[2][2]) / 2, (tray_items[2][1] + tray_items[2][3]) / 2);
  EXPECT_TRUE(pump_until([&] { return highlighted(tray_items) == std::vector<int>{2}; }, 20s))
      << "the item under the pointer is not highlighted";
}

// A tray host that draws the item's menu itself (as the standalone SNI trays, the panels' applets
// and the shells do): it finds the item on the session bus, reads its menu over
// com.canonical.dbusmenu and sends the chosen line back. The lines follow the program's state,
// and "设置..." opens the main window on its settings.
TEST_F(BallOnScreen, ATrayHostThatDrawsTheMenuItselfReachesEveryAction) {
  DesktopApp* started = start({"main", "floating"});
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  GDBusConnection* host = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  auto call = [&](const std::string& name, const char* path, const char* iface, const char* method,
                  GVariant* args, const char* reply_type) {
    GVariant* reply = nullptr;
    // Answered by the program's own loop thread while this one pumps GTK's.
    g_dbus_connection_call(
        host, name.c_str(), path, iface, method, args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
        10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer out) {
          GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          *static_cast<GVariant**>(out) = v ? v : g_variant_new("()");
        },
        &reply);
    pump_until([&] { return reply != nullptr; }, 20s);
    return reply;
  };
  // The item's name, as a watcher learns it.
  std::string item;
  ASSERT_TRUE(pump_until(
      [&] {
        GVariant* names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ListNames", nullptr, "(as)");
        GVariantIter* iter = nullptr;
        const gchar* n = nullptr;
        if (names && g_variant_is_of_type(names, G_VARIANT_TYPE("(as)"))) {
          g_variant_get(names, "(as)", &iter);
          while (g_variant_iter_next(iter, "&s", &n)) {
            if (std::string(n).starts_with("org.kde.StatusNotifierItem-")) item = n;
          }
          g_variant_iter_free(iter);
        }
        if (names) g_variant_unref(names);
        return !item.empty();
      },
      20s));
  struct Line {
    gint32 id;
    std::string label;
  };
  auto lines = [&] {
    std::vector<Line> out;
    GVariant* reply = call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(u(ia{sv}av))"))) {
      if (reply) g_variant_unref(reply);
      return out;
    }
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      Line line{0, ""};
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &line.id, &props, nullptr);
      const gchar* text = nullptr;
      if (g_variant_lookup(props, "label", "&s", &text)) line.label = text;
      out.push_back(line);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return out;
  };
  auto labels = [&] {
    std::string all;
    for (const Line& l : lines()) all += l.label + "|";
    return all;
  };
  auto choose = [&](const std::string& label) {
    for (const Line& l : lines()) {
      if (l.label == label) {
        GVariant* done = call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", l.id, "clicked", g_variant_new_int32(0), 0u), "()");
        if (!done) return false;
        g_variant_unref(done);
        return true;
      }
    }
    return false;
  };

  EXPECT_TRUE(pump_until([&] { return labels() == "隐藏面板|隐藏浮球|贴在桌面||设置...||退出应用|"; }, 20s))
      << labels();
  // 隐藏浮球: the ball goes, and the line says so next time.
  FloatScreen screen;
  ASSERT_NE(screen.display(), nullptr);
  const ::Window ball = float_x_window(app, "floating");
  ASSERT_TRUE(pump_until([&] { return screen.viewable(ball); }));
  ASSERT_TRUE(choose("隐藏浮球"));
  EXPECT_TRUE(pump_until([&] { return !screen.viewable(ball); }, 20s)) << "the ball is still shown";
  EXPECT_TRUE(pump_until([&] { return labels().find("|显示浮球|") != std::string::npos; }, 20s)) << labels();
  // 隐藏面板, then 设置...: the main window goes, then comes back on its settings.
  const ::Window main = float_x_window(app, "main");
  ASSERT_TRUE(choose("隐藏面板"));
  EXPECT_TRUE(pump_until([&] { return !screen.viewable(main); }, 20s));
  EXPECT_TRUE(pump_until([&] { return labels().starts_with("打开面板|"); }, 20s)) << labels();
  ASSERT_TRUE(choose("设置..."));
  EXPECT_TRUE(pump_until(
      [&] {
        return screen.viewable(main) &&
               run_in_page(app, "main", "return !!document.querySelector('.settings-page');") == true;
      },
      20s))
      << "the main window shows without the settings";
  g_dbus_connection_close_sync(host, nullptr, nullptr);
  g_object_unref(host);
}

// A request to open the settings that reaches the main window while its page is still loading
// (the tray menu's "设置..." right after a start) is kept until the page listens for it.
TEST_F(BallOnScreen, ARequestToOpenTheSettingsDuringTheMainPagesLoadIsKept) {
  auto made = DesktopApp::build(testing::program_spec());
  ASSERT_TRUE(made.ok()) << made.message();
  program = std::move(*made);
  DesktopApp& app = *program;
  // GTK's loop has not run yet: the main page has not even started.
  ASSERT_TRUE(open_main_with_task_action(app, std::nullopt, true, std::nullopt).ok());
  ASSERT_TRUE(page_ready(app, "main"));
  EXPECT_TRUE(pump_until(
      [&] { return run_in_page(app, "main", "return !!document.querySelector('.settings-page');") == true; },
      60s))
      << "the main window shows without the settings";
}

}  // namespace
}  // namespace larkwell
