// The program on the desktop host, on an X server of the test's own: the main window as the
// configuration has it, its page on the screen, the close to the tray, and the program as a person
// gets it (the ball, the first card, an orderly end at a termination signal, the ball's pointer
// through a walk of the tray, the main window and an editor under a window manager).

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "platform/linux/x11_headers.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
  explicit ProgramScreen(const std::string& name) : connection_(name), display_(connection_.display()) {}
  Display* display() const { return display_; }

  // The top-level window of that title (its UTF-8 _NET_WM_NAME). The program makes and ends windows
  // of its own meanwhile: one gone between the look at the tree and the read of its name fails
  // that read alone (the test's connection spares it).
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
  test::TestConnection connection_;
  Display* display_;
};

// The program's environment on the desktop host: the display and the message bus of the test.
std::map<std::string, std::string> desktop_env(std::map<std::string, std::string> env,
                                               const platform::testing::TestDisplay& x,
                                               const platform::testing::TestBus& bus) {
  return test::desktop_env(std::move(env), x.name(), bus.address());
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

// ---- the ball through a walk, under a window manager

// A window of that title (its UTF-8 _NET_WM_NAME) at any depth: a window manager keeps each
// program's window inside a frame of its own. 0 when there is none.
::Window client_titled(Display* display, ::Window under, const std::string& title) {
  const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* name = nullptr;
  if (XGetWindowProperty(display, under, name_atom, 0, 1024, False, utf8, &type, &format, &items, &left,
                         &name) == Success &&
      name) {
    const bool found = title == std::string(reinterpret_cast<char*>(name), items);
    XFree(name);
    if (found) return under;
  }
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  ::Window found = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) found = client_titled(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// The rectangle {left, top, right, bottom} on the screen that holds every rectangle of the
// window's shape of that kind; none when the shape is empty.
std::optional<std::array<int, 4>> shape_extent(Display* display, ::Window w, int kind) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display, w, kind, &count, &ordering);
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  std::optional<std::array<int, 4>> extent;
  for (int i = 0; i < count; ++i) {
    const std::array<int, 4> r{x + rects[i].x, y + rects[i].y, x + rects[i].x + rects[i].width,
                               y + rects[i].y + rects[i].height};
    if (!extent) extent = r;
    extent = std::array<int, 4>{std::min((*extent)[0], r[0]), std::min((*extent)[1], r[1]),
                                std::max((*extent)[2], r[2]), std::max((*extent)[3], r[3])};
  }
  if (rects) XFree(rects);
  return extent;
}

// Whether a click at the screen point reaches the window, as the server has its input shape and
// that of every window around it (a window manager's frame takes it over its own shape).
bool takes_pointer_at(Display* display, ::Window w, int x, int y) {
  for (::Window each = w;;) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, each, ShapeInput, &count, &ordering);
    int left = 0, top = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, each, DefaultRootWindow(display), 0, 0, &left, &top, &child);
    bool inside = false;
    for (int i = 0; i < count; ++i) {
      inside = inside || (x >= left + rects[i].x && x < left + rects[i].x + rects[i].width &&
                          y >= top + rects[i].y && y < top + rects[i].y + rects[i].height);
    }
    if (rects) XFree(rects);
    if (!inside) return false;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count_children = 0;
    if (!XQueryTree(display, each, &root, &parent, &children, &count_children)) return false;
    if (children) XFree(children);
    if (parent == root || parent == 0) return true;
    each = parent;
  }
}

// The tray and its menu as a tray host reaches them over the session bus: the item's ContextMenu,
// which opens the program's own menu window, and the lines of its dbusmenu.
class TrayHost {
 public:
  explicit TrayHost(const std::string& address)
      : bus_(g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr)) {}
  ~TrayHost() {
    if (bus_) g_object_unref(bus_);
  }
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // The program's item on the bus, once it has one.
  bool find_item() {
    GVariant* names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListNames", nullptr, "(as)");
    if (!names) return false;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &name)) {
      if (std::string(name).rfind("org.kde.StatusNotifierItem-", 0) == 0) item_ = name;
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return !item_.empty();
  }
  // The user right-clicks the icon at that point.
  bool context_menu(int x, int y) {
    return done(call(item_, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                     g_variant_new("(ii)", x, y), nullptr));
  }
  // The user chooses the line of that label in the host's own drawing of the menu.
  bool choose(const std::string& label) {
    GVariant* layout = call(item_, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!layout) return false;
    std::optional<int> id;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children) && !id; ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 child_id = 0;
      GVariant* properties = nullptr;
      g_variant_get_child(child, 0, "i", &child_id);
      properties = g_variant_get_child_value(child, 1);
      const gchar* text = nullptr;
      if (g_variant_lookup(properties, "label", "&s", &text) && label == text) id = child_id;
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    if (!id) return false;
    return done(call(item_, "/MenuBar", "com.canonical.dbusmenu", "Event",
                     g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u), nullptr));
  }

 private:
  GVariant* call(const std::string& name, const char* path, const char* interface, const char* method,
                 GVariant* args, const char* reply) {
    if (!bus_) return nullptr;
    return g_dbus_connection_call_sync(bus_, name.c_str(), path, interface, method, args,
                                       reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                                       nullptr, nullptr);
  }
  static bool done(GVariant* reply) {
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  GDBusConnection* bus_;
  std::string item_;
};

// While it lives, X errors are not fatal: a window found in one request may be gone by the next,
// as the program and the window manager make and drop windows.
class XErrorsIgnored {
 public:
  XErrorsIgnored() : before_(XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; })) {}
  ~XErrorsIgnored() { XSetErrorHandler(before_); }
  XErrorsIgnored(const XErrorsIgnored&) = delete;
  XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

 private:
  int (*before_)(Display*, XErrorEvent*);
};

// The user's keyboard, played through XTest.
void press_keys(Display* display, std::initializer_list<KeySym> held, KeySym key) {
  for (KeySym k : held) XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, CurrentTime);
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
  for (KeySym k : held) XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), False, CurrentTime);
  XSync(display, False);
}

// Under openbox without a compositor, the ball takes the pointer over its disc, opens its panel
// under a hover and its menu at a right click, right after the start and after each round of what
// a person does meanwhile: the tray's menu opened by the tray host and closed with Escape, the main
// window hidden and shown again from the tray, a task written in the editor and saved. A round
// follows another at once, as many as LARKWELL_BALL_WALK_ROUNDS says (4 unless it is set); with
// LARKWELL_BALL_WALK_MINUTES the walk goes on that long instead, a round each minute.
TEST(DesktopProgram, AsShippedBallTakesThePointerThroughAWalkOfTheTrayTheMainWindowAndTheEditor) {
  platform::testing::TempDir root;
  platform::testing::TestDisplay x;
  platform::testing::TestBus bus;
  ProgramScreen screen(x.name());
  Display* display = screen.display();
  ASSERT_NE(display, nullptr);
  XErrorsIgnored errors_ignored;
  auto openbox =
      platform::testing::Child::start({"openbox", "--sm-disable"}, false, {"DISPLAY=" + x.name()}, true);
  ASSERT_TRUE(wait_until(
      [&] { return XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False)) != None; }, 60s))
      << "openbox did not start";
  test::ProgramRun program({test::desktop_program()},
                           desktop_env(test::program_env(root.path().string()), x, bus));
  ::Window main = 0, ball = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        main = client_titled(display, DefaultRootWindow(display), "Larkwell");
        ball = client_titled(display, DefaultRootWindow(display), "Larkwell 浮球");
        return main && ball && screen.viewable(main) && screen.viewable(ball);
      },
      120s))
      << "the main window and the ball did not both appear: " << program.error_output();
  // The ball's disc, as its window covers the screen there alone.
  std::optional<std::array<int, 4>> disc;
  ASSERT_TRUE(wait_until(
      [&] {
        disc = shape_extent(display, ball, ShapeBounding);
        return disc && (*disc)[2] - (*disc)[0] <= 100 && (*disc)[3] - (*disc)[1] <= 100;
      },
      60s))
      << "the ball's window never covered the ball alone";
  const int disc_x = ((*disc)[0] + (*disc)[2]) / 2, disc_y = ((*disc)[1] + (*disc)[3]) / 2;
  TrayHost tray(bus.address());
  ASSERT_TRUE(wait_until([&] { return tray.find_item(); }, 60s)) << "the tray icon never came";
  auto menu_shown = [&] {
    const ::Window menu = client_titled(display, DefaultRootWindow(display), "Larkwell 菜单");
    return menu && screen.viewable(menu);
  };
  auto move_to = [&](int to_x, int to_y) {
    XTestFakeMotionEvent(display, -1, to_x, to_y, CurrentTime);
    XSync(display, False);
  };
  auto click = [&](unsigned int button) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
  };
  // A first start shows the version's letter over the main window; a click on its mask closes it.
  {
    const auto [position, size] = screen.geometry(main);
    for (int i = 0; i < 2; ++i) {
      move_to(position.first + 10, position.second + size.second / 2);
      click(1);
      std::this_thread::sleep_for(500ms);
    }
  }

  // The ball: the pointer onto its disc, its panel, its menu, and away again.
  auto ball_answers = [&](const std::string& when) {
    SCOPED_TRACE(when);
    move_to(disc_x, disc_y);
    EXPECT_TRUE(wait_until([&] { return takes_pointer_at(display, ball, disc_x, disc_y); }, 20s))
        << "the ball does not take the pointer over its disc";
    // The panel opens beside the ball, and the window covers it too.
    EXPECT_TRUE(wait_until(
        [&] {
          const auto covered = shape_extent(display, ball, ShapeBounding);
          return covered && (*covered)[2] - (*covered)[0] >= 150;
        },
        20s))
        << "the hover panel did not open";
    click(3);
    EXPECT_TRUE(wait_until(menu_shown, 20s)) << "the ball's menu did not open";
    press_keys(display, {}, XK_Escape);
    EXPECT_TRUE(wait_until([&] { return !menu_shown(); }, 20s)) << "the ball's menu did not close";
    move_to(disc_x - 400, disc_y + 500);
    EXPECT_TRUE(wait_until([&] { return !takes_pointer_at(display, ball, disc_x - 400, disc_y + 500); }, 20s))
        << "the ball still takes the pointer away from it";
  };
  // What a person does meanwhile.
  auto meanwhile = [&](int round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(tray.context_menu(1270, 1020));
    EXPECT_TRUE(wait_until(menu_shown, 20s)) << "the tray's menu did not open";
    press_keys(display, {}, XK_Escape);
    EXPECT_TRUE(wait_until([&] { return !menu_shown(); }, 20s)) << "the tray's menu did not close";
    ASSERT_TRUE(tray.choose("隐藏面板"));
    EXPECT_TRUE(wait_until([&] { return !screen.viewable(main); }, 20s)) << "the main window stayed";
    ASSERT_TRUE(wait_until([&] { return tray.choose("打开面板"); }, 20s))
        << "the tray's menu has no 打开面板";
    EXPECT_TRUE(wait_until([&] { return screen.viewable(main); }, 20s))
        << "the main window did not come back";
    // A task written in the editor and saved, from the keyboard.
    const auto [position, size] = screen.geometry(main);
    move_to(position.first + size.first / 2, position.second + 40);
    click(1);
    std::this_thread::sleep_for(500ms);
    press_keys(display, {XK_Control_L}, XK_n);
    std::this_thread::sleep_for(1500ms);
    // Letters, digits and the space are their own key symbols.
    for (const char c : "walk " + std::to_string(round)) press_keys(display, {}, static_cast<KeySym>(c));
    press_keys(display, {XK_Control_L}, XK_Return);
    std::this_thread::sleep_for(1000ms);
  };

  const char* minutes_set = std::getenv("LARKWELL_BALL_WALK_MINUTES");
  const char* rounds_set = std::getenv("LARKWELL_BALL_WALK_ROUNDS");
  const auto minutes = std::chrono::minutes(minutes_set ? std::atoi(minutes_set) : 0);
  const int rounds = minutes.count() > 0 ? 1 << 20 : rounds_set ? std::atoi(rounds_set) : 4;
  const auto began = std::chrono::steady_clock::now();
  ball_answers("right after the start");
  for (int round = 1; round <= rounds; ++round) {
    if (minutes.count() > 0 && std::chrono::steady_clock::now() - began >= minutes) break;
    meanwhile(round);
    if (minutes.count() > 0) {
      const auto next = began + std::chrono::minutes(round);
      while (std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(1s);
    }
    const auto at =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    ball_answers("after round " + std::to_string(round) + ", " + std::to_string(at.count()) +
                 " s after the start");
    if (::testing::Test::HasFailure()) break;
  }
  program.terminate();
  EXPECT_EQ(program.wait(), 0) << program.error_output();
}

}  // namespace
}  // namespace larkwell
