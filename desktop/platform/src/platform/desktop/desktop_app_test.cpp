#include "platform/desktop/desktop_app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/x11_headers.h"

#include <gdk/gdkx.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "platform/desktop/test_support/page_driver.h"
#include "platform/linux/test_support/processes.h"
#include "test_support/platform_test_env.h"

namespace larkwell::platform::desktop {
namespace {

using namespace std::chrono_literals;
using testing::invoke_from;
using testing::page_ready;
using testing::pump_until;
using testing::run_in_page;
// What pages answer, compared regardless of member order.
using Json = nlohmann::json;

constexpr const char* kPage =
    "<!doctype html><html><head><script src=\"/assets/app.js\"></script>"
    "<link rel=\"stylesheet\" href=\"/assets/app.css\"><script>window.inlineRan = true;</script></head>"
    "<body><div id=root></div></body></html>";

// About 800 KB of text, most of it outside Latin-1.
Json long_answer() {
  Json list = Json::array();
  for (int i = 0; i < 40'000; ++i) list.push_back("回款跟进 " + std::to_string(i));
  return list;
}

class DesktopHost : public ::testing::Test {
 protected:
  void SetUp() override { testing::gtk_test_display(); }

  std::unique_ptr<DesktopApp> build(AppSpec spec) {
    auto built = DesktopApp::build(std::move(spec));
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.message());
    return built.ok() ? std::move(*built) : nullptr;
  }

  // The pages in one colour, or with the style sheet given.
  AppSpec spec(const char* style = "body { margin: 0; background: rgb(30, 144, 255); }") {
    AppSpec s = test::fixture_spec();
    s.context.assets = test::fixture_assets({
        {"/index.html", kPage},
        {"/assets/app.css", style},
        {"/assets/app.js",
         "window.appRan = true; window.__got = []; window.__LARKWELL_HOST__.deliver = "
         "(event, payload) => window.__got.push([event, payload]);"
         // Listens as the platform module does: its own listener first, then the host's word.
         "window.__listen = (event) => window.webkit.messageHandlers.larkwell.postMessage("
         "{command: 'framework:event.listen', args: {event}});"
         "window.__listening = Promise.all(['larkwell-floating-refresh', 'larkwell-data-changed',"
         " 'larkwell-selection-state'].map(window.__listen));"},
    });
    for (WindowConfig& w : s.context.windows) w.visible = true;
    return s;
  }

  test::TempHome home_;
};

TEST_F(DesktopHost, ServesTheEmbeddedPageUnderItsPolicyAndCreatesTheMainWindowAsConfigured) {
  AppSpec s = spec();
  s.context.windows[0].visible = false;
  s.context.windows[0].center = true;
  s.context.windows[0].decorations = false;
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  auto main = app->window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->is_visible().value(), false);
  EXPECT_EQ(main->inner_size().value(), (PhysicalSize{460, 800}));
  // Centred on the 1280 x 1024 screen.
  EXPECT_EQ(main->outer_position().value(), (PhysicalPosition{410, 112}));

  ASSERT_TRUE(main->show().ok());
  ASSERT_TRUE(page_ready(*app, "main"));
  EXPECT_EQ(main->is_visible().value(), true);
  // The script file came from the table; the inline script was kept out by the policy.
  EXPECT_EQ(run_in_page(*app, "main", "return [window.appRan === true, typeof window.inlineRan];"),
            Json::array({true, "undefined"}));
  EXPECT_EQ(run_in_page(*app, "main", "return location.href;"), "larkwell://localhost/index.html");

  // The minimum size holds against a smaller request.
  ASSERT_TRUE(main->set_size({100, 100}).ok());
  pump_until([&] { return false; }, 300ms);
  PhysicalSize size = main->inner_size().value();
  EXPECT_GE(size.width, 200u);
  EXPECT_GE(size.height, 240u);
}

TEST_F(DesktopHost, AnswersCommandsWithTheCallersLabelFromTheWebView) {
  AppSpec s = spec();
  s.invoke = [](InvokeRequest& request) {
    if (request.command == "larkwell_echo") {
      request.resolver.resolve({{"window", request.window}, {"args", request.args}});
      return true;
    }
    if (request.command == "larkwell_later") {
      // Answered afterwards from another thread, as blocking jobs do.
      std::thread([resolver = request.resolver] { resolver.resolve("later"); }).detach();
      return true;
    }
    if (request.command == "larkwell_text") {
      request.resolver.resolve_text(R"({"b":[1, 2.5],"a":"\u00e9"})");
      return true;
    }
    if (request.command == "larkwell_long") {
      // Larger than the answers made in the page's own script context, answered from another
      // thread as a list of thousands of tasks is.
      std::thread([resolver = request.resolver] { resolver.resolve_text(long_answer().dump()); }).detach();
      return true;
    }
    if (request.command == "larkwell_refuse") {
      request.resolver.reject("这条待办不存在或已删除");
      return true;
    }
    if (request.command == "larkwell_forget") return true;  // the resolver goes unanswered
    return false;
  };
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "main"));
  ASSERT_TRUE(page_ready(*app, "floating"));

  EXPECT_EQ(
      invoke_from(*app, "main", "larkwell_echo", {{"window", "floating"}, {"n", 1}}),
      Json({{"ok", true}, {"value", {{"window", "main"}, {"args", {{"window", "floating"}, {"n", 1}}}}}}));
  EXPECT_EQ(invoke_from(*app, "floating", "larkwell_echo", Json::object())["value"]["window"], "floating");
  EXPECT_EQ(invoke_from(*app, "main", "larkwell_later", Json::object()),
            Json({{"ok", true}, {"value", "later"}}));
  EXPECT_EQ(invoke_from(*app, "main", "larkwell_text", Json::object()),
            Json({{"ok", true}, {"value", {{"b", {1, 2.5}}, {"a", "é"}}}}));
  EXPECT_EQ(invoke_from(*app, "main", "larkwell_long", Json::object()),
            Json({{"ok", true}, {"value", long_answer()}}));
  EXPECT_EQ(invoke_from(*app, "floating", "larkwell_long", Json::object()),
            Json({{"ok", true}, {"value", long_answer()}}));
  // Many in a row, as a page that reloads its list every half minute asks them: the engine once
  // failed to free such an answer a few rounds in and ended the program.
  for (int round = 0; round < 40; ++round) {
    ASSERT_EQ(invoke_from(*app, round % 2 ? "floating" : "main", "larkwell_long", Json::object()),
              Json({{"ok", true}, {"value", long_answer()}}))
        << "round " << round;
  }
  // A long answer's text is fetched from the path its reply names, once; no other path serves one.
  EXPECT_EQ(
      run_in_page(
          *app, "main",
          "const reply = await window.webkit.messageHandlers.larkwell.postMessage("
          "{command: 'larkwell_long', args: {}});"
          "const served = async (path) => { try { return (await (await fetch(path)).text()).length > 0; }"
          " catch { return false; } };"
          "return [reply.startsWith('@/.answers/'), await served(reply.slice(1)),"
          " await served(reply.slice(1)), await served('/.answers/' + '0'.repeat(32))];"),
      Json::array({true, true, false, false}));
  EXPECT_EQ(invoke_from(*app, "main", "larkwell_refuse", Json::object()),
            Json({{"ok", false}, {"error", "这条待办不存在或已删除"}}));
  EXPECT_EQ(invoke_from(*app, "main", "larkwell_nope", Json::object()),
            Json({{"ok", false}, {"error", "command larkwell_nope not found"}}));
  EXPECT_EQ(invoke_from(*app, "main", "larkwell_forget", Json::object()),
            Json({{"ok", false}, {"error", "command larkwell_forget was dropped without an answer"}}));
  EXPECT_EQ(run_in_page(*app, "main",
                        "return JSON.parse(await window.webkit.messageHandlers.larkwell.postMessage('x'));"),
            Json({{"ok", false}, {"error", "invalid message: expected {command, args}"}}));

  // Arguments nested beyond the limit are refused before a tree is built, however deep.
  const Json too_deep = {{"ok", false},
                         {"error", "invalid JSON body: invalid JSON: nesting deeper than 128 levels"}};
  struct Depth {
    int depth;
    Json answer;
  };
  for (const Depth& d : {Depth{127, {{"ok", true}, {"value", "later"}}}, Depth{128, too_deep},
                         Depth{5'000, too_deep}, Depth{200'000, too_deep}}) {
    SCOPED_TRACE("depth " + std::to_string(d.depth));
    // The value sits in the argument object, one level down.
    Json answer =
        run_in_page(*app, "main",
                    "let v = []; for (let i = 1; i < " + std::to_string(d.depth) +
                        "; i++) v = [v];"
                        "try { return JSON.parse(await window.webkit.messageHandlers.larkwell.postMessage("
                        "{command: 'larkwell_later', args: {v}})); }"
                        "catch (e) { return 'the page could not send it'; }");
    // The page's own message passing (in its web process) may give up on the deepest value, the
    // page then answers nothing; what matters is that it never reaches a command.
    if (d.depth == 200'000 && answer.is_string()) continue;
    EXPECT_EQ(answer, d.answer);
  }
}

// An event sent to one window before its page listens to that name (the page still loading, or
// its listener not in place yet) reaches the page once it listens; the page's own later events
// follow it.
TEST_F(DesktopHost, KeepsAnEventForOneWindowUntilItsPageListens) {
  auto app = build(spec());
  ASSERT_TRUE(app);
  // GTK's loop has not run: no page has started.
  ASSERT_TRUE(app->emit_to("main", "larkwell-open", {{"settings", true}}).ok());
  ASSERT_TRUE(page_ready(*app, "main"));
  auto got = [&] {
    return run_in_page(*app, "main", "return window.__got.filter(([e]) => e === 'larkwell-open');");
  };
  EXPECT_EQ(got(), Json::array()) << "given before the page listened";
  ASSERT_EQ(run_in_page(*app, "main", "await window.__listen('larkwell-open'); return true;"), true);
  EXPECT_TRUE(pump_until([&] { return got().size() == 1u; }, std::chrono::seconds(20)));
  ASSERT_TRUE(app->emit_to("main", "larkwell-open", {{"settings", false}}).ok());
  EXPECT_TRUE(pump_until(
      [&] {
        return got() ==
               Json::parse(R"([["larkwell-open",{"settings":true}],["larkwell-open",{"settings":false}]])");
      },
      std::chrono::seconds(20)))
      << got().dump();
}

TEST_F(DesktopHost, DeliversAnEventForOneLabelToThatWindowOnly) {
  auto app = build(spec());
  ASSERT_TRUE(app);
  for (const char* label : {"main", "floating", "selection-toolbar"}) {
    ASSERT_TRUE(page_ready(*app, label));
    ASSERT_EQ(run_in_page(*app, label, "await window.__listening; return true;"), true);
  }

  ASSERT_TRUE(app->emit_to("floating", "larkwell-floating-refresh", {{"count", 2}}).ok());
  ASSERT_TRUE(app->emit("larkwell-data-changed", nullptr).ok());
  auto got = [&](const char* label) {
    return run_in_page(*app, label, "return window.__got.filter(([e]) => e.startsWith('larkwell-'));");
  };
  EXPECT_EQ(got("floating"),
            Json::parse(R"([["larkwell-floating-refresh",{"count":2}],["larkwell-data-changed",null]])"));
  EXPECT_EQ(got("main"), Json::parse(R"([["larkwell-data-changed",null]])"));
  EXPECT_EQ(got("selection-toolbar"), Json::parse(R"([["larkwell-data-changed",null]])"));

  // A page's own emit to one target goes through the same road.
  EXPECT_EQ(
      invoke_from(*app, "selection-toolbar", "framework:event.emit_to",
                  {{"target", "main"}, {"event", "larkwell-selection-state"}, {"payload", "idle"}})["ok"],
      true);
  EXPECT_EQ(got("main"),
            Json::parse(R"([["larkwell-data-changed",null],["larkwell-selection-state","idle"]])"));
  EXPECT_EQ(got("floating").size(), 2u);
}

TEST_F(DesktopHost, RefusesFrameworkOperationsThatTheWindowsGrantsLeaveOut) {
  auto app = build(spec());
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "selection-toolbar"));
  ASSERT_TRUE(page_ready(*app, "main"));
  auto toolbar = app->window("selection-toolbar");
  PhysicalSize before = toolbar->inner_size().value();

  Json refused =
      invoke_from(*app, "selection-toolbar", "framework:window.set_size", {{"width", 50}, {"height", 40}});
  EXPECT_EQ(refused,
            Json({{"ok", false}, {"error", "window.set_size not allowed for window selection-toolbar"}}));
  pump_until([&] { return false; }, 200ms);
  EXPECT_EQ(toolbar->inner_size().value(), before);

  // The main window may, and its size follows.
  EXPECT_EQ(invoke_from(*app, "main", "framework:window.set_size", {{"width", 300}, {"height", 400}})["ok"],
            true);
  EXPECT_TRUE(pump_until(
      [&] {
        return app->window("main")->inner_size().value() == PhysicalSize{300, 400};
      },
      20s));
  EXPECT_EQ(invoke_from(*app, "main", "framework:window.inner_size", Json::object()),
            Json({{"ok", true}, {"value", {{"width", 300.0}, {"height", 400.0}}}}));
}

TEST_F(DesktopHost, HandsTheCloseRequestToTheWindowEventHandlerWhichMayKeepTheWindow) {
  AppSpec s = spec();
  std::vector<std::string> seen;
  s.on_window_event = [&seen](Window& window, WindowEvent& event) {
    if (event.kind() == WindowEventKind::close_requested) {
      seen.push_back("close " + window.label());
      if (window.label() == "main") {
        event.prevent_close();
        (void)window.hide();
      }
    } else if (event.kind() == WindowEventKind::destroyed) {
      seen.push_back("destroyed " + window.label());
    }
  };
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "main"));

  // The user closes the main window: it stays, hidden.
  auto main = app->window("main");
  ASSERT_TRUE(main->close().ok());
  EXPECT_TRUE(app->window("main"));
  EXPECT_EQ(main->is_visible().value(), false);
  ASSERT_TRUE(main->show().ok());

  // The window manager's close (delete event) takes the same road.
  GdkEvent* del = gdk_event_new(GDK_DELETE);
  auto* desktop_main = static_cast<DesktopWindow*>(main.get());
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(desktop_main->web_view()));
  del->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
  gtk_main_do_event(del);
  gdk_event_free(del);
  EXPECT_EQ(main->is_visible().value(), false);

  // A close the handler lets through destroys the window.
  ASSERT_TRUE(app->window("floating")->close().ok());
  EXPECT_FALSE(app->window("floating"));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"close main", "close main", "close floating", "destroyed floating"}));
}

// What the X server knows of a window: the test reads it as another client would.
class XView {
 public:
  XView() : display_(XOpenDisplay(testing::gtk_test_display().c_str())) {}
  ~XView() { XCloseDisplay(display_); }

  ::Window of(Window& window) {
    auto& w = static_cast<DesktopWindow&>(window);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(w.web_view()));
    return GDK_WINDOW_XID(gtk_widget_get_window(toplevel));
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

  std::set<std::string> states(::Window w) {
    std::set<std::string> out;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display_, atoms[i]);
        out.insert(name);
        XFree(name);
      }
      XFree(data);
    }
    return out;
  }

  int depth(::Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    return a.depth;
  }

  // The rectangles that take the pointer; none for a click-through window.
  int input_rectangles(::Window w) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_, w, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count;
  }

  // Sets the window's input shape behind its program's back: none at all, or all of it again.
  void set_input_shape(::Window w, bool empty) {
    if (empty)
      XShapeCombineRectangles(display_, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
      XShapeCombineMask(display_, w, ShapeInput, 0, 0, None, ShapeSet);
    XSync(display_, False);
  }

  // What the window covers of the screen: its bounding shape, as the server's rectangles.
  std::vector<std::array<int, 4>> covered(::Window w) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_, w, ShapeBounding, &count, &ordering);
    std::vector<std::array<int, 4>> out;
    for (int i = 0; i < count; ++i) out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    std::sort(out.begin(), out.end());
    return out;
  }

  // From now on the server tells of each request that sets the window's shape.
  void watch_shape(::Window w) {
    XShapeSelectInput(display_, w, ShapeNotifyMask);
    XSync(display_, False);
  }
  // The requests that set a watched window's bounding shape since the last look.
  int shape_requests(::Window w) {
    int event_base = 0, error_base = 0;
    XShapeQueryExtension(display_, &event_base, &error_base);
    XSync(display_, False);
    int count = 0;
    XEvent e;
    while (XCheckTypedWindowEvent(display_, w, event_base + ShapeNotify, &e))
      count += reinterpret_cast<XShapeEvent&>(e).kind == ShapeBounding;
    return count;
  }

  // The window's own pixel (alpha in the top byte for a 32-bit window), as the server keeps it.
  unsigned long pixel(::Window w, int x, int y) {
    gdk_display_sync(gdk_display_get_default());
    XSync(display_, False);
    XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return value;
  }

  // Asks the window's program to paint these rectangles again, as a window that lay over them
  // and went does.
  void expose(::Window w, const std::vector<std::array<int, 4>>& rects) {
    for (const auto& [x, y, width, height] : rects)
      XClearArea(display_, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), True);
    XSync(display_, False);
  }

  // Paints into the window behind its program's back, as a frame left there unnoticed.
  void fill(::Window w, int x, int y, unsigned width, unsigned height, unsigned long argb) {
    GC gc = XCreateGC(display_, w, 0, nullptr);
    XSetForeground(display_, gc, argb);
    XFillRectangle(display_, w, gc, x, y, width, height);
    XFreeGC(display_, gc);
    XSync(display_, False);
  }

  std::optional<unsigned long> opacity(::Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_WINDOW_OPACITY", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
      if (count == 1) value = *reinterpret_cast<unsigned long*>(data);
      XFree(data);
    }
    return value;
  }

 private:
  Display* display_;
};

// The second window of the spec made a frameless, transparent, always-on-top ball window.
void make_ball(AppSpec& s, double x, double y, double side) {
  WindowConfig& ball = s.context.windows[1];
  ball.always_on_top = true;
  ball.skip_taskbar = true;
  ball.transparent = true;
  ball.decorations = false;
  ball.x = x;
  ball.y = y;
  ball.width = ball.height = side;
}

TEST_F(DesktopHost, AppliesTheFloatingWindowFlags) {
  AppSpec s = spec();
  make_ball(s, 900, 600, 120);
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  XView x;
  ::Window id = x.of(*floating);

  EXPECT_EQ(x.depth(id), 32) << "a transparent window needs the RGBA visual";
  EXPECT_EQ(x.window_class(id), std::make_pair(std::string("fixture"), std::string("Fixture")))
      << "the product's own name and class, not the test program's file name";
  auto states = x.states(id);
  EXPECT_TRUE(states.count("_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(states.count("_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_EQ(floating->outer_position().value(), (PhysicalPosition{900, 600}));
  EXPECT_EQ(floating->inner_size().value(), (PhysicalSize{120, 120}));

  // Click-through: an empty input shape, and back.
  ASSERT_TRUE(floating->set_ignore_cursor_events(true).ok());
  EXPECT_TRUE(pump_until([&] { return x.input_rectangles(id) == 0; }, 20s));
  ASSERT_TRUE(floating->set_ignore_cursor_events(false).ok());
  EXPECT_TRUE(pump_until([&] { return x.input_rectangles(id) == 1; }, 20s));

  // Without a compositor the window covers only its shape; nothing is all of it.
  using Rects = std::vector<std::array<int, 4>>;
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{10, 20}, {30, 40}}, {{60, 70}, {5, 5}}}).ok());
  EXPECT_TRUE(pump_until([&] { return x.covered(id) == Rects{{10, 20, 30, 40}, {60, 70, 5, 5}}; }, 20s));
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{}).ok());
  EXPECT_TRUE(pump_until([&] { return x.covered(id).empty(); }, 20s));
  ASSERT_TRUE(floating->set_shape(std::nullopt).ok());
  EXPECT_TRUE(pump_until([&] { return x.covered(id) == Rects{{0, 0, 120, 120}}; }, 20s));

  ASSERT_TRUE(floating->set_opacity(0.5).ok());
  EXPECT_TRUE(pump_until([&] { return x.opacity(id).has_value(); }, 20s));
  EXPECT_NEAR(static_cast<double>(x.opacity(id).value_or(0)) / 0xffffffffu, 0.5, 0.01);
  EXPECT_FALSE(floating->set_opacity(1.5).ok());

  // Moving and the monitors, in physical pixels.
  ASSERT_TRUE(floating->set_position({40, 30}).ok());
  EXPECT_TRUE(pump_until(
      [&] {
        return floating->outer_position().value() == PhysicalPosition{40, 30};
      },
      20s));
  auto monitors = app->available_monitors().value();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].area, (Rect{{0, 0}, {1280, 1024}}));
  EXPECT_EQ(monitors[0].work_area, (Rect{{0, 0}, {1280, 1024}}));
  EXPECT_EQ(floating->current_monitor().value()->area, monitors[0].area);
}

// Whether a window lets clicks through is what the X server does with them, not what the window
// last asked for: an input shape that something else set, as GTK does when it realizes and maps
// a window, reads as it is, and asking again sets it back.
TEST_F(DesktopHost, AWindowLetsClicksThroughAsTheServerHasItAndTakesItsShapeBackWhenAsked) {
  AppSpec s = spec();
  make_ball(s, 900, 600, 120);
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  XView x;
  const ::Window id = x.of(*floating);
  auto ignoring = [&] {
    auto through = floating->is_ignoring_cursor_events();
    return through.ok() && *through;
  };
  struct Case {
    const char* what;
    bool asked;   // what the window asked for
    bool behind;  // the input shape another client then set: empty or whole
  };
  for (const Case& c : {Case{"taking clicks, emptied behind its back", false, true},
                        Case{"letting them through, made whole behind its back", true, false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(floating->set_ignore_cursor_events(c.asked).ok());
    ASSERT_EQ(ignoring(), c.asked);
    x.set_input_shape(id, c.behind);
    EXPECT_EQ(ignoring(), c.behind) << "the window tells what it asked for, not what the server has";
    ASSERT_TRUE(floating->set_ignore_cursor_events(c.asked).ok());
    EXPECT_EQ(ignoring(), c.asked);
    EXPECT_EQ(x.input_rectangles(id), c.asked ? 0 : 1);
  }
}

// Under a compositor a transparent window stays whole, its clear pixels showing what lies beneath,
// unless it is to be cut there too: then the server has its shape as without a compositor, for a
// window manager gives its frame the window's bounding shape, and the frame takes the clicks over
// all of it.
class DesktopHostCut : public DesktopHost, public ::testing::WithParamInterface<bool> {};

TEST_P(DesktopHostCut, AShapedWindowUnderACompositorIsCutOnlyWhereAskedTo) {
  AppSpec s = spec("body { margin: 0; background: transparent; }");
  make_ball(s, 300, 200, 120);
  s.context.windows[1].shape_to_paint = true;
  s.context.windows[1].cut_when_composited = GetParam();
  auto compositor = testing::Child::start({"xcompmgr"}, false, {"DISPLAY=" + testing::gtk_test_display()});
  ASSERT_TRUE(pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) != 0; }, 20s));
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  XView x;
  const ::Window id = x.of(*floating);
  using Rects = std::vector<std::array<int, 4>>;
  const Rects whole{{0, 0, 120, 120}};
  // The page paints nothing: the cut is the shape itself, painted or not, whether the window takes
  // clicks or lets them through.
  for (const bool through : {true, false}) {
    SCOPED_TRACE(through ? "letting clicks through" : "taking clicks");
    ASSERT_TRUE(floating->set_ignore_cursor_events(through).ok());
    ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{10, 20}, {30, 40}}, {{60, 70}, {5, 5}}}).ok());
    EXPECT_TRUE(pump_until(
        [&] {
          return x.covered(id) == (GetParam() ? Rects{{10, 20, 30, 40}, {60, 70, 5, 5}} : whole);
        },
        20s));
    // Beside the shape, what is covered only where painted is cut as the rest: the compositor
    // shows its clear pixels as clear.
    ASSERT_TRUE(floating->set_painted_only(std::vector<Rect>{{{80, 80}, {20, 10}}}).ok());
    EXPECT_TRUE(pump_until(
        [&] {
          return x.covered(id) ==
                 (GetParam() ? Rects{{10, 20, 30, 40}, {60, 70, 5, 5}, {80, 80, 20, 10}} : whole);
        },
        20s));
    ASSERT_TRUE(floating->set_painted_only({}).ok());
    ASSERT_TRUE(floating->set_shape(std::vector<Rect>{}).ok());
    EXPECT_TRUE(pump_until([&] { return x.covered(id) == (GetParam() ? Rects{} : whole); }, 20s));
  }
  ASSERT_TRUE(floating->set_shape(std::nullopt).ok());
  EXPECT_TRUE(pump_until([&] { return x.covered(id) == whole; }, 20s));
}

INSTANTIATE_TEST_SUITE_P(DesktopHost, DesktopHostCut, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& c) {
                           return std::string(c.param ? "CutWhenComposited" : "WholeWhenComposited");
                         });

// Another program's window on the test's screen, at a place and size the test gives it.
class OtherWindow {
 public:
  OtherWindow(int x, int y, unsigned width, unsigned height)
      : display_(XOpenDisplay(testing::gtk_test_display().c_str())) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, 0, 0);
  }
  ~OtherWindow() { XCloseDisplay(display_); }
  void show(bool shown) {
    if (shown)
      XMapRaised(display_, window_);
    else
      XUnmapWindow(display_, window_);
    XSync(display_, False);
  }
  void move(int x, int y) {
    XMoveWindow(display_, window_, x, y);
    XSync(display_, False);
  }
  void take_focus() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ::Window focused() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }

 private:
  Display* display_;
  ::Window window_;
};

// Without a window manager a window asked to take the focus takes it also when another program
// took the focus after the last click this program saw, as when a tray's click (which comes over
// the session bus, with no event of its own) opens a window after the person used another program.
TEST_F(DesktopHost, AWindowAskedForTheFocusTakesItAfterAnotherProgramTookItLater) {
  auto app = build(spec());
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "main"));
  auto main = app->window("main");
  XView x;
  const ::Window id = x.of(*main);
  GdkWindow* gdk = gtk_widget_get_window(
      gtk_widget_get_toplevel(GTK_WIDGET(static_cast<DesktopWindow&>(*main).web_view())));
  OtherWindow other(0, 0, 100, 100);
  other.show(true);
  // A click on the program's window a moment ago, then the other program takes the focus.
  gdk_window_set_events(gdk,
                        static_cast<GdkEventMask>(gdk_window_get_events(gdk) | GDK_PROPERTY_CHANGE_MASK));
  gdk_x11_window_set_user_time(gdk, gdk_x11_get_server_time(gdk));
  pump_until([] { return false; }, 50ms);
  other.take_focus();
  ASSERT_NE(other.focused(), id);
  ASSERT_TRUE(main->set_focus().ok());
  EXPECT_TRUE(pump_until([&] { return other.focused() == id; }, 20s))
      << "the focus is on " << other.focused();
}

// A shaped window is told when windows in front cover all of its shape, and when they no longer
// do, with a compositor and without.
TEST_F(DesktopHost, TellsWhenTheShapeOfAWindowIsWhollyCovered) {
  AppSpec s = spec();
  // Beside the main window (800 x 600 at the corner), which would cover it too.
  make_ball(s, 900, 650, 200);
  std::mutex mutex;
  std::vector<bool> told;
  s.on_window_event = [&](Window& window, WindowEvent& event) {
    if (window.label() != "floating" || event.kind() != WindowEventKind::covered_changed) return;
    std::lock_guard lock(mutex);
    told.push_back(event.covered);
  };
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  auto last = [&]() -> std::optional<bool> {
    std::lock_guard lock(mutex);
    return told.empty() ? std::nullopt : std::optional<bool>(told.back());
  };
  // The disc of a ball at (50, 60) of the window, about 70 pixels across.
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{15, 25}, {70, 70}}}).ok());
  pump_until([] { return false; }, 300ms);
  EXPECT_EQ(last(), std::nullopt) << "nothing covers it yet";

  OtherWindow half(900, 650, 50, 200);
  OtherWindow whole(860, 630, 200, 200);
  auto compositor_cases = [&](const char* where) {
    half.show(true);
    pump_until([] { return false; }, 300ms);
    EXPECT_NE(last(), std::optional<bool>(true)) << where << ": half of it covered";
    whole.show(true);
    EXPECT_TRUE(pump_until([&] { return last() == std::optional<bool>(true); }, 20s)) << where;
    whole.move(1000, 630);
    EXPECT_TRUE(pump_until([&] { return last() == std::optional<bool>(false); }, 20s))
        << where << ": moved away";
    whole.move(860, 630);
    EXPECT_TRUE(pump_until([&] { return last() == std::optional<bool>(true); }, 20s)) << where << ": back";
    whole.show(false);
    half.show(false);
    EXPECT_TRUE(pump_until([&] { return last() == std::optional<bool>(false); }, 20s)) << where << ": gone";
  };
  compositor_cases("without a compositor");
  auto compositor = testing::Child::start({"xcompmgr"}, false, {"DISPLAY=" + testing::gtk_test_display()});
  ASSERT_TRUE(pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) != 0; }, 20s));
  compositor_cases("with a compositor");
}

// The clear pixels of a transparent window's page do not clear what the window showed before: a
// dragged ball left frames of itself behind on a composited desktop. Where the window's shape was
// is cleared after it moves, and what its page paints where the shape is now stays.
TEST_F(DesktopHost, ATransparentWindowIsClearedWhereItsShapeWas) {
  AppSpec s = spec();
  make_ball(s, 300, 200, 400);
  auto compositor = testing::Child::start({"xcompmgr"}, false, {"DISPLAY=" + testing::gtk_test_display()});
  ASSERT_TRUE(pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) != 0; }, 20s));
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  // A clear page with a red box at (20, 20), as the ball's page paints the ball alone.
  ASSERT_EQ(
      run_in_page(*app, "floating",
                  "document.body.style.setProperty('background', 'transparent', 'important');"
                  "const box = document.createElement('div');"
                  "box.style.cssText = 'position: fixed; left: 20px; top: 20px; width: 64px; height: 64px;"
                  " background: rgb(255, 0, 0)';"
                  "document.body.appendChild(box); return true;"),
      true);
  XView x;
  const ::Window id = x.of(*floating);
  constexpr unsigned long kRed = 0xffff0000;
  ASSERT_TRUE(pump_until([&] { return x.pixel(id, 52, 52) == kRed; }, 20s));

  // The box was at (250, 250), where a frame of it was left in the window; it moves back. Nothing
  // runs on the window's thread between the frame and the move, so the frame is there when the
  // shape leaves it, whatever the window still had to do for the first move: a sweep of that move
  // that comes later clears where the shape was as well.
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{250, 250}, {64, 64}}}).ok());
  x.fill(id, 250, 250, 64, 64, kRed);
  ASSERT_EQ(x.pixel(id, 282, 282), kRed);
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{20, 20}, {64, 64}}}).ok());
  EXPECT_TRUE(pump_until([&] { return x.pixel(id, 282, 282) >> 24 == 0; }, 20s))
      << "the frame left where the shape was is still there";
  EXPECT_EQ(x.pixel(id, 52, 52), kRed) << "the page's box where it is";
}

// The web engine's bitmap renderer lays each frame of a transparent page over the picture it keeps:
// a soft square painted again grows more opaque each time, and a square the page no longer paints
// stays. A renewal draws the picture afresh from what the page paints now; asks made before it
// runs are one renewal.
TEST_F(DesktopHost, ATransparentWindowsPictureIsDrawnAfreshWhenItsPageAsks) {
  AppSpec s = spec("body { margin: 0; background: transparent; }");
  make_ball(s, 300, 200, 120);
  auto compositor = testing::Child::start({"xcompmgr"}, false, {"DISPLAY=" + testing::gtk_test_display()});
  ASSERT_TRUE(pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) != 0; }, 20s));
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  XView x;
  const ::Window id = x.of(*floating);
  // Two half-opaque squares; the window's pixels are premultiplied, alpha in the top byte.
  ASSERT_EQ(run_in_page(*app, "floating",
                        "window.__resized = 0; addEventListener('resize', () => ++__resized);"
                        "for (const [id, left] of [['kept', 10], ['gone', 60]]) {"
                        " const e = document.createElement('div'); e.id = id;"
                        " e.style.cssText = `position:fixed;left:${left}px;top:10px;width:20px;height:20px;"
                        "background:rgba(0, 0, 200, 0.5)`; document.body.appendChild(e); }"
                        "return true;"),
            true);
  auto alpha = [&](int px, int py) { return static_cast<int>(x.pixel(id, px, py) >> 24); };
  auto half = [](int a) { return a >= 0x7c && a <= 0x84; };
  ASSERT_TRUE(pump_until([&] { return half(alpha(20, 20)) && half(alpha(70, 20)); }, 20s))
      << std::hex << alpha(20, 20) << " " << alpha(70, 20);
  // The one painted again and again, each frame nearly the same colour; the other taken away.
  ASSERT_EQ(
      run_in_page(*app, "floating",
                  "window.__frames = 0; const kept = document.getElementById('kept');"
                  " const next = () => { ++__frames; kept.style.background ="
                  " `rgba(0, 0, ${200 + __frames % 2}, 0.5)`; if (__frames < 12) requestAnimationFrame(next);"
                  " else document.getElementById('gone').remove(); };"
                  " requestAnimationFrame(next); return true;"),
      true);
  ASSERT_TRUE(
      pump_until([&] { return run_in_page(*app, "floating", "return __frames >= 12;") == true; }, 20s));
  // What the screen shows before the renewal, for the record: the renderer's own fault.
  const int grown = alpha(20, 20), left = alpha(70, 20);
  for (int ask = 0; ask < 3; ++ask) ASSERT_TRUE(floating->renew_paint().ok());
  EXPECT_TRUE(pump_until([&] { return half(alpha(20, 20)) && alpha(70, 20) == 0; }, 20s))
      << std::hex << "painted again " << alpha(20, 20) << " (before the renewal " << grown << "), taken away "
      << alpha(70, 20) << " (before " << left << ")";
  // One renewal: the view one row taller and back.
  EXPECT_LE(run_in_page(*app, "floating", "return __resized;").get<int>(), 2);
}

TEST_F(DesktopHost, AFixedSizeWindowTakesEverySizeItIsGivenAlsoBelowItsFirst) {
  AppSpec s = spec();
  WindowConfig& ball = s.context.windows[1];
  ball.resizable = false;
  ball.decorations = false;
  ball.width = 360;
  ball.height = 320;
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  ASSERT_TRUE(pump_until([&] { return floating->inner_size().value() == PhysicalSize{360, 320}; }, 10s));
  for (PhysicalSize size : {PhysicalSize{240, 210}, PhysicalSize{420, 380}, PhysicalSize{300, 230}}) {
    ASSERT_TRUE(floating->set_size(size).ok());
    EXPECT_TRUE(pump_until([&] { return floating->inner_size().value() == size; }, 10s))
        << size.width << "x" << size.height << " came out as " << floating->inner_size().value().width << "x"
        << floating->inner_size().value().height;
  }
}

TEST_F(DesktopHost, ShowsThePageOnTheScreen) {
  AppSpec s = spec();
  s.context.windows.resize(1);
  s.context.windows[0].x = 100;
  s.context.windows[0].y = 50;
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "main"));

  // What the screen shows in the middle of the window is the page's colour.
  Display* display = XOpenDisplay(testing::gtk_test_display().c_str());
  ASSERT_NE(display, nullptr);
  unsigned long pixel = 0;
  bool painted = pump_until(
      [&] {
        XImage* image =
            XGetImage(display, DefaultRootWindow(display), 100 + 230, 50 + 400, 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return (pixel & 0xffffff) == 0x1e90ff;
      },
      10s);
  XCloseDisplay(display);
  EXPECT_TRUE(painted) << std::hex << pixel;
}

// The text of the engine's tooltip as GTK has it on the screen; nothing while none is shown.
std::optional<std::string> shown_tooltip() {
  std::optional<std::string> text;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* window = GTK_WIDGET(l->data);
    if (std::string(G_OBJECT_TYPE_NAME(window)) != "GtkTooltipWindow" || !gtk_widget_get_mapped(window))
      continue;
    std::string found;
    // The label inside the window's box.
    std::function<void(GtkWidget*)> look = [&](GtkWidget* widget) {
      if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget))
        found += gtk_label_get_text(GTK_LABEL(widget));
      if (GTK_IS_CONTAINER(widget))
        gtk_container_foreach(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer f) { (*static_cast<decltype(look)*>(f))(child); }, &look);
    };
    look(window);
    text = found;
  }
  g_list_free(all);
  return text;
}

// A tooltip goes with what it was shown for: a re-render that takes the button from under the
// resting pointer hides it, one that puts another button there shows that one's, and a change
// elsewhere on the page, which the view looks again after too, keeps it.
TEST_F(DesktopHost, ATooltipFollowsWhatLiesUnderTheRestingPointer) {
  // The page's own style sheet places the button (the policy keeps style attributes out).
  AppSpec s = spec(
      "body { margin: 0; } #b { position: absolute; left: 40px; top: 40px; width: 120px; height: 40px; }");
  s.context.windows.resize(1);
  s.context.windows[0].x = 100;
  s.context.windows[0].y = 50;
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "main"));
  ASSERT_EQ(run_in_page(
                *app, "main",
                "window.__moves = 0; document.addEventListener('mousemove', () => { window.__moves += 1; });"
                " return true;"),
            true);
  Display* display = XOpenDisplay(testing::gtk_test_display().c_str());
  ASSERT_NE(display, nullptr);
  auto point = [&](int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
  };
  struct Case {
    const char* what;
    std::string change;
    std::optional<std::string> after;  // the tooltip shown once the view has looked again
  };
  const Case cases[] = {
      {"the button goes", "document.getElementById('b').remove();", std::nullopt},
      {"another button takes its place",
       "document.getElementById('b').outerHTML = '<button id=b title=合同>合同</button>';", "合同"},
      {"the page changes elsewhere", "document.getElementById('elsewhere').textContent = '已保存';",
       "报价单"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    point(20, 20);  // off the window
    ASSERT_TRUE(pump_until([] { return !shown_tooltip(); }, 20s));
    ASSERT_EQ(run_in_page(*app, "main",
                          "document.body.innerHTML = '<button id=b title=报价单>报价单</button>"
                          "<p id=elsewhere>草稿</p>'; return true;"),
              true);
    point(100 + 90, 50 + 60);
    ASSERT_TRUE(pump_until([] { return shown_tooltip() == "报价单"; }, 30s)) << "no tooltip over the button";
    // The moves the page hears from here on: the view's own looks again.
    ASSERT_EQ(run_in_page(*app, "main", "window.__moves = 0; return true;"), true);
    ASSERT_EQ(run_in_page(*app, "main", c.change + " return true;"), true);
    EXPECT_TRUE(pump_until(
        [&] {
          return run_in_page(*app, "main", "return window.__moves > 0;") == true &&
                 shown_tooltip() == c.after;
        },
        20s))
        << "the view did not look again, or shows " << shown_tooltip().value_or("no tooltip");
  }
  XCloseDisplay(display);
}

// A file manager's drag of files (a list of addresses), played with the test's own drag source
// window at 100,100 (200 x 200) and the test's pointer.
class FileDragSource {
 public:
  FileDragSource() {
    source_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(source_), FALSE);
    gtk_window_move(GTK_WINDOW(source_), 100, 100);
    gtk_window_set_default_size(GTK_WINDOW(source_), 200, 200);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source_), area);
    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    // What a file manager hands over: one file of this machine and an address that is no file.
    auto hand_over = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
      const gchar* uris[] = {"file:///tmp/a%20b.txt", "https://example.com/c.txt", nullptr};
      gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
    };
    g_signal_connect(area, "drag-data-get", G_CALLBACK(hand_over), nullptr);
    g_signal_connect(area, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer self) {
                       static_cast<FileDragSource*>(self)->context_ = context;
                     }),
                     this);
    g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer self) {
                       static_cast<FileDragSource*>(self)->ended_ = true;
                     }),
                     this);
    gtk_widget_show_all(source_);
    display_ = XOpenDisplay(testing::gtk_test_display().c_str());
  }
  ~FileDragSource() {
    if (display_) XCloseDisplay(display_);
    gtk_widget_destroy(source_);
  }
  bool ready() const {
    return display_ && pump_until([&] { return gtk_widget_get_mapped(source_); }, 20s);
  }

  void move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
    pump_until([] { return false; }, 60ms);
  }
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XFlush(display_);
    pump_until([] { return false; }, 60ms);
  }
  // What the window under the pointer answered the last motion: the drop it would take.
  GdkDragAction offered() const {
    return context_ ? gdk_drag_context_get_selected_action(context_) : GdkDragAction(0);
  }
  bool ended() const { return ended_; }

 private:
  GtkWidget* source_ = nullptr;
  Display* display_ = nullptr;
  GdkDragContext* context_ = nullptr;
  bool ended_ = false;
};

// The window's handler hears the drag's phases over the page, then the files at the drop point of
// the content area; a handler that refuses the drag as it enters gets no drop and no files, and
// the source is told that nothing can be dropped there.
struct DragCase {
  bool refuse;
  std::vector<std::string> seen;
};

class DesktopHostDrag : public DesktopHost, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DesktopHostDrag, TellsADragOfFilesOverThePageAndTheFilesDroppedOnIt) {
  const DragCase& c = GetParam();
  AppSpec s = spec();
  std::vector<std::string> seen;
  s.on_window_event = [&seen, refuse = c.refuse](Window& window, WindowEvent& event) {
    if (window.label() != "floating") return;
    if (event.kind() == WindowEventKind::file_drag) {
      static const char* names[] = {"enter", "over", "leave", "drop"};
      const std::string name = names[static_cast<int>(event.drag_phase)];
      if (name != "over" || seen.empty() || seen.back() != "over") seen.push_back(name);
      if (refuse && event.drag_phase == DragPhase::enter) event.refuse_drag();
    } else if (event.kind() == WindowEventKind::file_drop) {
      std::string files = "files";
      for (const std::string& p : event.paths) files += " " + p;
      seen.push_back(files + " at " + std::to_string(event.position.x) + "," +
                     std::to_string(event.position.y));
    }
  };
  // Nothing else over the page's place on the screen.
  s.context.windows[0].visible = s.context.windows[2].visible = false;
  WindowConfig& ball = s.context.windows[1];
  ball.decorations = false;
  ball.x = 600;
  ball.y = 100;
  ball.width = ball.height = 200;
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));

  FileDragSource drag;
  ASSERT_TRUE(drag.ready());
  // Each step waits for what it brings about.
  auto last_is = [&](const std::string& what) {
    return pump_until([&] { return !seen.empty() && seen.back().rfind(what, 0) == 0; }, 20s);
  };
  const GdkDragAction taken = c.refuse ? GdkDragAction(0) : GDK_ACTION_COPY;
  drag.move(200, 200);
  drag.button(true);
  for (int x = 210; x <= 700; x += 30) drag.move(x, 200);  // onto the page
  EXPECT_TRUE(pump_until([&] { return !seen.empty(); }, 20s));
  drag.move(700, 210);
  EXPECT_TRUE(last_is("over"));
  EXPECT_TRUE(pump_until([&] { return drag.offered() == taken; }, 20s)) << drag.offered();
  drag.move(450, 500);  // off it, onto no window
  EXPECT_TRUE(last_is("leave"));
  drag.move(700, 220);  // back
  EXPECT_TRUE(last_is("enter"));
  drag.move(700, 200);
  EXPECT_TRUE(last_is("over"));
  EXPECT_TRUE(pump_until([&] { return drag.offered() == taken; }, 20s)) << drag.offered();
  drag.button(false);
  EXPECT_TRUE(pump_until([&] { return drag.ended(); }, 20s));
  EXPECT_TRUE(last_is(c.refuse ? "leave" : "files"));
  EXPECT_EQ(seen, c.seen);
}

INSTANTIATE_TEST_SUITE_P(
    TakenOrRefused, DesktopHostDrag,
    ::testing::Values(
        // Only this machine's files come through.
        DragCase{false, {"enter", "over", "leave", "enter", "over", "drop", "files /tmp/a b.txt at 100,100"}},
        // Shown no drop, the source ends it as a leave.
        DragCase{true, {"enter", "over", "leave", "enter", "over", "leave"}}),
    [](const ::testing::TestParamInfo<DragCase>& drag) { return drag.param.refuse ? "Refused" : "Taken"; });

// A transparent window on a screen without a compositor: nothing shows through it, so what the
// page leaves clear (all of it, before the page's first frame) would be black. The window paints
// its theme's background beneath the page there.
TEST_F(DesktopHost, ATransparentWindowIsNeverBlackWhileItsPageIsYetToDraw) {
  AppSpec s = spec();
  s.context.windows.resize(1);
  WindowConfig& w = s.context.windows[0];
  w.transparent = true;
  w.decorations = false;
  w.visible = false;
  w.x = 100;
  w.y = 50;
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  auto main = app->window("main");
  auto* desktop_main = static_cast<DesktopWindow*>(main.get());
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(desktop_main->web_view()));
  // The compositor an earlier test of this process started may still own the screen a moment.
  ASSERT_TRUE(pump_until([&] { return !gdk_screen_is_composited(gtk_widget_get_screen(toplevel)); }, 20s));
  int draws = 0;
  gulong counting =
      g_signal_connect_after(toplevel, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) {
                               ++*static_cast<int*>(data);
                               return FALSE;
                             }),
                             &draws);

  Display* display = XOpenDisplay(testing::gtk_test_display().c_str());
  ASSERT_NE(display, nullptr);
  auto centre = [&] {
    XSync(display, False);
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), 100 + 230, 50 + 400, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0ul;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
  };
  ASSERT_TRUE(main->show().ok());
  // From the window's first drawing until the page's colour is there, every look finds a colour.
  std::vector<unsigned long> seen;
  int looked_after = -1;
  const bool painted = pump_until(
      [&] {
        if (draws == 0 || draws == looked_after) return false;
        looked_after = draws;
        seen.push_back(centre());
        return seen.back() == 0x1e90ff;
      },
      20s);
  g_signal_handler_disconnect(toplevel, counting);
  XCloseDisplay(display);
  EXPECT_TRUE(painted);
  std::string looks;
  for (unsigned long pixel : seen) looks += " " + std::to_string(pixel);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0ul), 0) << "the centre's colour at each drawing:" << looks;
}

// Beside its shape, a window shaped to its page's paint covers only the pixels the page paints at
// least half opaque, also while it takes clicks: what a figure draws off its body shows, and the
// clear rest of the area neither hides what lies below nor shows as the theme's background.
TEST_F(DesktopHost, AWindowCoversOnlyWhatItsPagePaintsBesideItsShape) {
  AppSpec s = spec("body { margin: 0; background: transparent; }");
  make_ball(s, 300, 200, 120);
  s.context.windows[1].shape_to_paint = true;
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  XView x;
  const ::Window id = x.of(*floating);
  // Opaque squares in the shape and beside it, and a faint one beside it.
  ASSERT_EQ(
      run_in_page(*app, "floating",
                  "for (const [left, top, colour] of [[10, 10, 'rgb(200, 0, 0)'],"
                  " [10, 80, 'rgb(200, 0, 0)'], [50, 80, 'rgba(0, 200, 0, 0.3)']]) {"
                  " const e = document.createElement('div');"
                  " e.style.cssText = `position:fixed;left:${left}px;top:${top}px;width:20px;height:20px;"
                  "background:${colour}`; document.body.appendChild(e); }"
                  "return true;"),
      true);
  using Rects = std::vector<std::array<int, 4>>;
  ASSERT_TRUE(floating->set_painted_only(std::vector<Rect>{{{0, 60}, {100, 60}}}).ok());
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{0, 0}, {100, 60}}}).ok());
  struct Case {
    bool through;
    Rects covered;
  };
  for (const Case& c :
       {Case{true, {{10, 10, 20, 20}, {10, 80, 20, 20}}}, Case{false, {{0, 0, 100, 60}, {10, 80, 20, 20}}},
        Case{true, {{10, 10, 20, 20}, {10, 80, 20, 20}}}}) {
    SCOPED_TRACE(c.through ? "letting clicks through" : "taking clicks");
    ASSERT_TRUE(floating->set_ignore_cursor_events(c.through).ok());
    Rects covered;
    EXPECT_TRUE(pump_until([&] { return (covered = x.covered(id)) == c.covered; }, 20s))
        << covered.size() << " rectangles";
  }
  // Without it, nothing beside the shape.
  ASSERT_TRUE(floating->set_painted_only({}).ok());
  EXPECT_TRUE(pump_until([&] { return x.covered(id) == Rects{{10, 10, 20, 20}}; }, 20s));
}

// What the screen shows of a transparent window's page where it is not opaque: whether a compositor
// shows its soft pixels, which the window hears of as a compositor starts and ends while it runs,
// and whether the renderer the program chose clears what the page painted before (the bitmap
// renderer, which the program takes unless the environment chose the DMA-BUF one, keeps it).
TEST_F(DesktopHost, TellsWhatTheScreenShowsOfATransparentPageAsACompositorComesAndGoes) {
  const char* chosen = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  const bool clears = chosen && std::string_view(chosen) == "0";
  AppSpec s = spec("body { margin: 0; background: transparent; }");
  make_ball(s, 300, 200, 120);
  std::mutex mutex;
  std::vector<PageShowing> told;
  s.on_window_event = [&](Window& window, WindowEvent& event) {
    if (window.label() != "floating" || event.kind() != WindowEventKind::showing_changed) return;
    std::lock_guard lock(mutex);
    told.push_back(event.showing);
  };
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  // The compositor an earlier test of this process started may still own the screen a moment.
  ASSERT_TRUE(pump_until([] { return !gdk_screen_is_composited(gdk_screen_get_default()); }, 20s));
  auto heard = [&](const PageShowing& want) {
    return pump_until(
        [&] {
          std::lock_guard lock(mutex);
          return !told.empty() && told.back() == want;
        },
        20s);
  };
  {
    std::lock_guard lock(mutex);
    told.clear();
  }
  EXPECT_EQ(floating->page_showing().value(), (PageShowing{.composited = false, .clears_old_paint = clears}));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first compositor" : "a compositor started again");
    auto compositor = testing::Child::start({"xcompmgr"}, false, {"DISPLAY=" + testing::gtk_test_display()});
    const PageShowing composited{.composited = true, .clears_old_paint = clears};
    EXPECT_TRUE(heard(composited)) << "a compositor that starts is heard of";
    EXPECT_EQ(floating->page_showing().value(), composited);
    compositor.kill_now();
    (void)compositor.wait(10'000);
    const PageShowing alone{.composited = false, .clears_old_paint = clears};
    EXPECT_TRUE(heard(alone)) << "a compositor that ends is heard of";
    EXPECT_EQ(floating->page_showing().value(), alone);
  }
}

// A transparent window shaped to its page's paint, on a screen without a compositor: of its shape
// it covers the pixels the page paints at least half opaque while it lets clicks through, and the
// whole shape while it takes them (X gives it the pointer only where it covers itself).
TEST_F(DesktopHost, AWindowShapedToItsPaintCoversWhatItsPageDraws) {
  AppSpec s = spec("body { margin: 0; background: transparent; }");
  make_ball(s, 300, 200, 120);
  s.context.windows[1].shape_to_paint = true;
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  XView x;
  const ::Window id = x.of(*floating);
  // Squares of 20 px: opaque, faint and mostly opaque within the shape, and opaque beyond it.
  ASSERT_EQ(
      run_in_page(*app, "floating",
                  "for (const [id, left, top, colour] of [['a', 10, 10, 'rgb(200, 0, 0)'],"
                  " ['b', 40, 10, 'rgba(0, 200, 0, 0.3)'], ['c', 70, 10, 'rgba(0, 0, 200, 0.7)'],"
                  " ['d', 10, 80, 'rgb(200, 0, 0)']]) {"
                  " const e = document.createElement('div'); e.id = id;"
                  " e.style.cssText = `position:fixed;left:${left}px;top:${top}px;width:20px;height:20px;"
                  "background:${colour}`; document.body.appendChild(e); }"
                  "return true;"),
      true);
  using Rects = std::vector<std::array<int, 4>>;
  Rects covered;
  // The rectangles the server held at the last look, for a wait that ends without the ones asked.
  auto seen = [&covered] {
    std::string out = std::to_string(covered.size()) + " rectangles:";
    for (const auto& [left, top, width, height] : covered)
      out += " {" + std::to_string(left) + "," + std::to_string(top) + " " + std::to_string(width) + "x" +
             std::to_string(height) + "}";
    return out;
  };
  ASSERT_TRUE(floating->set_ignore_cursor_events(true).ok());
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{0, 0}, {100, 60}}}).ok());
  EXPECT_TRUE(pump_until(
      [&] {
        return (covered = x.covered(id)) == Rects{{10, 10, 20, 20}, {70, 10, 20, 20}};
      },
      20s))
      << seen();
  // A larger shape takes in what the page painted beyond the first.
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{0, 0}, {100, 60}}, {{0, 60}, {40, 60}}}).ok());
  EXPECT_TRUE(pump_until(
      [&] {
        return (covered = x.covered(id)) == Rects{{10, 10, 20, 20}, {10, 80, 20, 20}, {70, 10, 20, 20}};
      },
      20s))
      << seen();

  // Frames that change colours but not which pixels are painted ask nothing of the server, for
  // a window manager reads the shape again at each request; one that paints another square does.
  x.watch_shape(id);
  ASSERT_EQ(run_in_page(*app, "floating",
                        "window.__frames = 0; const a = document.getElementById('a');"
                        " const next = () => { ++__frames; a.style.background ="
                        " __frames % 2 ? 'rgb(0, 0, 200)' : 'rgb(200, 0, 0)'; requestAnimationFrame(next); };"
                        " requestAnimationFrame(next); return true;"),
            true);
  std::set<unsigned long> colours;
  EXPECT_TRUE(pump_until(
      [&] {
        colours.insert(x.pixel(id, 20, 20));
        return colours.size() >= 2 && run_in_page(*app, "floating", "return __frames > 60;") == true;
      },
      20s))
      << colours.size() << " colours of the square on the screen";
  EXPECT_EQ(x.shape_requests(id), 0);
  ASSERT_EQ(run_in_page(*app, "floating",
                        "document.getElementById('b').style.background = 'rgb(0, 200, 0)'; return true;"),
            true);
  EXPECT_TRUE(pump_until(
      [&] {
        return (covered = x.covered(id)) ==
               Rects{{10, 10, 20, 20}, {10, 80, 20, 20}, {40, 10, 20, 20}, {70, 10, 20, 20}};
      },
      20s))
      << seen();
  EXPECT_GE(x.shape_requests(id), 1);

  // Taking the pointer, it covers the whole shape, painted or not; letting it through, the cut.
  ASSERT_TRUE(floating->set_ignore_cursor_events(false).ok());
  EXPECT_TRUE(pump_until(
      [&] {
        return (covered = x.covered(id)) == Rects{{0, 0, 100, 60}, {0, 60, 40, 60}};
      },
      20s))
      << seen();
  ASSERT_TRUE(floating->set_ignore_cursor_events(true).ok());
  EXPECT_TRUE(pump_until(
      [&] {
        return (covered = x.covered(id)) ==
               Rects{{10, 10, 20, 20}, {10, 80, 20, 20}, {40, 10, 20, 20}, {70, 10, 20, 20}};
      },
      20s))
      << seen();

  // A window passing over it leaves two corners of it to be painted again, in one frame whose
  // bounds take in a square between them: that frame says nothing of the pixels it does not
  // paint, and the cut keeps them.
  GtkWidget* toplevel =
      gtk_widget_get_toplevel(GTK_WIDGET(static_cast<DesktopWindow&>(*floating).web_view()));
  int repainted = 0;  // a bit for each corner drawn again
  gulong watching = g_signal_connect_after(
      toplevel, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) {
        *static_cast<int*>(data) |= (cairo_in_clip(cr, 71, 11) ? 1 : 0) | (cairo_in_clip(cr, 11, 99) ? 2 : 0);
        return FALSE;
      }),
      &repainted);
  x.expose(id, {{70, 10, 2, 2}, {10, 98, 2, 2}});
  EXPECT_TRUE(pump_until([&] { return repainted == 3; }, 20s));
  g_signal_handler_disconnect(toplevel, watching);
  gdk_display_sync(gtk_widget_get_display(toplevel));
  EXPECT_EQ(x.covered(id), (Rects{{10, 10, 20, 20}, {10, 80, 20, 20}, {40, 10, 20, 20}, {70, 10, 20, 20}}));

  // Without a shape the whole window stays, as for any window.
  ASSERT_TRUE(floating->set_shape(std::nullopt).ok());
  EXPECT_TRUE(pump_until(
      [&] {
        return (covered = x.covered(id)) == Rects{{0, 0, 120, 120}};
      },
      20s))
      << seen();
}

// A frame that repaints only part of the window: the cut follows what changed there and keeps
// what the frame did not draw again (only what a frame draws is read).
TEST_F(DesktopHost, TheCutFollowsAFrameThatRepaintsOnlyPartOfTheWindow) {
  AppSpec s = spec("body { margin: 0; background: transparent; }");
  make_ball(s, 300, 200, 120);
  s.context.windows[1].shape_to_paint = true;
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  XView x;
  const ::Window id = x.of(*floating);
  ASSERT_EQ(run_in_page(*app, "floating",
                        "for (const [id, left] of [['a', 10], ['b', 60]]) {"
                        " const e = document.createElement('div'); e.id = id;"
                        " e.style.cssText = `position:fixed;left:${left}px;top:10px;width:20px;height:20px;"
                        "background:rgb(200, 0, 0)`; document.body.appendChild(e); }"
                        "return true;"),
            true);
  using Rects = std::vector<std::array<int, 4>>;
  ASSERT_TRUE(floating->set_ignore_cursor_events(true).ok());
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{0, 0}, {100, 60}}}).ok());
  ASSERT_TRUE(pump_until([&] { return x.covered(id) == Rects{{10, 10, 20, 20}, {60, 10, 20, 20}}; }, 20s));

  // Whether a draw of the window from here on drew the square that stays.
  GtkWidget* toplevel =
      gtk_widget_get_toplevel(GTK_WIDGET(static_cast<DesktopWindow&>(*floating).web_view()));
  bool drew_a = false;
  gulong watching =
      g_signal_connect_after(toplevel, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) {
                               if (cairo_in_clip(cr, 15, 15)) *static_cast<bool*>(data) = true;
                               return FALSE;
                             }),
                             &drew_a);
  // The ways a frame of the second square alone widens the cut (the bitmap renderer keeps what a
  // frame no longer paints until the picture is renewed: a square that shrinks is the next case).
  const struct {
    const char* b;  // the second square's style
    Rects covered;
  } cases[] = {
      {"width:30px", {{10, 10, 20, 20}, {60, 10, 30, 20}}},
      {"width:30px;height:30px;background:rgb(0, 0, 200)",
       {{10, 10, 20, 20}, {60, 10, 30, 20}, {60, 30, 30, 10}}},
  };
  auto style_b = [&](const std::string& style) {
    return run_in_page(*app, "floating",
                       "document.getElementById('b').style.cssText = 'position:fixed;left:60px;top:10px;"
                       "width:20px;height:20px;background:rgb(200, 0, 0);" +
                           style + "'; return true;");
  };
  auto seen = [](const Rects& rects) {
    std::string out;
    for (const auto& [left, top, width, height] : rects)
      out += " {" + std::to_string(left) + "," + std::to_string(top) + " " + std::to_string(width) + "x" +
             std::to_string(height) + "}";
    return out;
  };
  Rects covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.b);
    ASSERT_EQ(style_b(c.b), true);
    EXPECT_TRUE(pump_until([&] { return (covered = x.covered(id)) == c.covered; }, 20s)) << seen(covered);
  }
  g_signal_handler_disconnect(toplevel, watching);
  // Else the cases showed nothing of a partial frame.
  EXPECT_FALSE(drew_a) << "a frame drew the square that stayed";
  EXPECT_EQ(x.pixel(id, 15, 15) & 0xffffff, 0xc80000u);

  // Smaller again, and the picture renewed: the cut is the smaller square's, and the view its own
  // size once the renewal's taller frame is drawn.
  ASSERT_EQ(style_b(""), true);
  ASSERT_TRUE(floating->renew_paint().ok());
  EXPECT_TRUE(pump_until(
      [&] {
        return (covered = x.covered(id)) == Rects{{10, 10, 20, 20}, {60, 10, 20, 20}};
      },
      20s))
      << seen(covered);
  GtkWidget* view = GTK_WIDGET(static_cast<DesktopWindow&>(*floating).web_view());
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_allocated_height(view) == 120; }, 20s))
      << gtk_widget_get_allocated_height(view);
}

// A frame whose paint takes in more pixels widens the cut as it is drawn, and the server exposes
// what the cut takes in. The frame's own pixels fill those right after the cut: the window is not
// drawn a second time for them (a second frame at each step of a breathing ball's rim), and what
// the cut took in shows the page's pixels. A cut that grows by a new shape, outside a frame, is
// drawn where it grows.
TEST_F(DesktopHost, AFrameThatWidensItsCutIsDrawnOnceAndShowsWhatItTookIn) {
  AppSpec s = spec("body { margin: 0; background: transparent; }");
  make_ball(s, 300, 200, 120);
  s.context.windows[1].shape_to_paint = true;
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "floating"));
  auto floating = app->window("floating");
  XView x;
  const ::Window id = x.of(*floating);
  ASSERT_EQ(run_in_page(*app, "floating",
                        "const e = document.createElement('div'); e.id = 'a';"
                        " e.style.cssText = 'position:fixed;left:10px;top:10px;width:20px;height:20px;"
                        "background:rgb(200, 0, 0)'; document.body.appendChild(e); return true;"),
            true);
  using Rects = std::vector<std::array<int, 4>>;
  ASSERT_TRUE(floating->set_ignore_cursor_events(true).ok());
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{0, 0}, {100, 60}}}).ok());
  ASSERT_TRUE(pump_until(
      [&] {
        return x.covered(id) == Rects{{10, 10, 20, 20}};
      },
      20s))
      << x.covered(id).size();

  // Each draw of the window, with the cut the server holds once it is drawn (read on GTK's own
  // connection, behind the frame's requests).
  GtkWidget* toplevel =
      gtk_widget_get_toplevel(GTK_WIDGET(static_cast<DesktopWindow&>(*floating).web_view()));
  struct Draws {
    ::Window id;
    std::vector<int> widths;  // the cut's width at each draw
  } draws{id, {}};
  gulong watching = g_signal_connect_after(
      toplevel, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t*, gpointer data) {
        auto* seen = static_cast<Draws*>(data);
        int count = 0;
        int ordering = 0;
        XRectangle* rects = XShapeGetRectangles(GDK_WINDOW_XDISPLAY(gtk_widget_get_window(w)), seen->id,
                                                ShapeBounding, &count, &ordering);
        seen->widths.push_back(count == 1 ? rects[0].width : -count);
        if (rects) XFree(rects);
        return FALSE;
      }),
      &draws);
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  for (int width : {24, 28, 36, 37}) {
    draws.widths.clear();
    ASSERT_EQ(run_in_page(*app, "floating",
                          "document.getElementById('a').style.width = '" + std::to_string(width) +
                              "px'; return true;"),
              true);
    ASSERT_TRUE(pump_until([&] { return x.covered(id) == Rects{{10, 10, width, 20}}; }, 20s)) << width;
    // Whatever the server sent for the cut has reached GTK, and GTK has handled it; a repaint it
    // asked for is either drawn or still pending.
    gdk_display_sync(gtk_widget_get_display(toplevel));
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    cairo_region_t* pending = gdk_window_get_update_area(gdk);
    const bool repaint_pending = pending && !cairo_region_is_empty(pending);
    if (pending) cairo_region_destroy(pending);
    const auto cut = std::find(draws.widths.begin(), draws.widths.end(), width);
    ASSERT_NE(cut, draws.widths.end()) << width;
    EXPECT_EQ(draws.widths.end() - cut, 1) << "draws after the frame that cut to " << width;
    EXPECT_FALSE(repaint_pending) << width;
    // The column the cut took in shows the page's red, opaque.
    EXPECT_EQ(x.pixel(id, 10 + width - 1, 20), 0xffc80000ul) << width;
  }
  g_signal_handler_disconnect(toplevel, watching);

  // A new shape takes in a square painted below the first: the server's exposure of it is drawn.
  ASSERT_EQ(run_in_page(*app, "floating",
                        "const e = document.createElement('div');"
                        " e.style.cssText = 'position:fixed;left:10px;top:80px;width:20px;height:20px;"
                        "background:rgb(0, 0, 200)'; document.body.appendChild(e); return true;"),
            true);
  ASSERT_TRUE(pump_until([&] { return x.covered(id) == Rects{{10, 10, 37, 20}}; }, 20s));
  ASSERT_TRUE(floating->set_shape(std::vector<Rect>{{{0, 0}, {100, 120}}}).ok());
  ASSERT_TRUE(pump_until([&] { return x.covered(id) == Rects{{10, 10, 37, 20}, {10, 80, 20, 20}}; }, 20s));
  EXPECT_TRUE(pump_until([&] { return x.pixel(id, 20, 90) == 0xff0000c8ul; }, 20s))
      << std::hex << x.pixel(id, 20, 90);
}

// A job that answers from its own thread and lets its request go only after the page has the
// answer, as a worker does once the window thread was quicker: the last hold on the pending
// answer goes on that thread. The page's script context must be released all the same: a hold
// left on it kept every context WebKit made for the pages' messages alive, with its heap.
TEST_F(DesktopHost, ReleasesThePagesScriptContextWhenTheJobOutlivesItsAnswer) {
  std::mutex jobs_mutex;
  std::vector<std::thread> jobs;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  AppSpec s = spec();
  s.invoke = [&](InvokeRequest& request) {
    if (request.command != "larkwell_held") return false;
    std::lock_guard lock(jobs_mutex);
    jobs.emplace_back([resolver = request.resolver, released]() mutable {
      resolver.resolve("held");
      released.wait();
      resolver = Resolver();
    });
    return true;
  };
  auto app = build(std::move(s));
  ASSERT_TRUE(app);
  ASSERT_TRUE(page_ready(*app, "main"));

  // The context the page's messages arrive in, seen through a handler of the test's own beside
  // the program's, and held so that WebKit keeps the same one.
  auto main = std::dynamic_pointer_cast<DesktopWindow>(app->window("main"));
  ASSERT_TRUE(main);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(main->web_view());
  JSCContext* seen = nullptr;
  g_signal_connect(content, "script-message-with-reply-received::probe",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     auto** context = static_cast<JSCContext**>(data);
                     if (!*context) *context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
                     JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(message), TRUE);
                     webkit_script_message_reply_return_value(reply, answer);
                     g_object_unref(answer);
                     return TRUE;
                   }),
                   &seen);
  ASSERT_TRUE(
      webkit_user_content_manager_register_script_message_handler_with_reply(content, "probe", nullptr));
  const std::string probe = "return await window.webkit.messageHandlers.probe.postMessage(1);";
  ASSERT_EQ(run_in_page(*app, "main", probe), true);
  ASSERT_TRUE(seen);
  // The engine holds the context for a while from its own short-lived values too, more of them
  // on a busy machine; those come and go, a hold left per answer only grows, so enough answers
  // that a leak outgrows them, and no more holds after than before.
  const guint before = G_OBJECT(seen)->ref_count;

  constexpr int kCommands = 20;
  for (int i = 0; i < kCommands; ++i)
    ASSERT_EQ(invoke_from(*app, "main", "larkwell_held", Json::object()),
              Json({{"ok", true}, {"value", "held"}}));
  release.set_value();
  for (std::thread& job : jobs) job.join();
  ASSERT_EQ(run_in_page(*app, "main", probe), true);
  EXPECT_LE(G_OBJECT(seen)->ref_count, before)
      << "holds left on the page's script context after " << kCommands << " answers";
  webkit_user_content_manager_unregister_script_message_handler(content, "probe");
  g_object_unref(seen);
}

// A task posted to a host that is then destroyed before its loop ran again: the wake-up it left in
// GTK's loop must go with it, or the next host's loop (a second program in the same process, as in
// a test program) runs it on the first host, which is gone.
TEST_F(DesktopHost, AHostDestroyedWithATaskPendingLeavesNoWakeUpForTheNextHostsLoop) {
  // One hidden window: nothing to draw, only the loop.
  auto one_hidden_window = [this] {
    AppSpec one = spec();
    one.context.windows.resize(1);
    one.context.windows[0].visible = false;
    return one;
  };
  auto first = build(one_hidden_window());
  ASSERT_TRUE(first);
  bool late_ran = false;
  ASSERT_TRUE(first->post([&] { late_ran = true; }));
  const void* gone = first.get();
  first.reset();
  EXPECT_EQ(g_main_context_find_source_by_user_data(nullptr, const_cast<void*>(gone)), nullptr)
      << "a wake-up of the destroyed host is still in GTK's loop";

  auto second = build(one_hidden_window());
  ASSERT_TRUE(second);
  bool ran = false;
  ASSERT_TRUE(second->post([&] { ran = true; }));
  EXPECT_TRUE(pump_until([&] { return ran; }, 20s));
  EXPECT_FALSE(late_ran) << "the destroyed host's task ran";
}

// The web process's extension offers every page a full collection of the shared heap, which it
// runs once no page had input for a few seconds. Where the engine has no collector the pages'
// asks are only counted, and everything else works as before; with no folder there is no offer.
TEST_F(DesktopHost, ItsWebProcessCollectsInFullWhenAPageAsksAndRunsAsBeforeWithoutACollector) {
  struct Case {
    const char* name;
    const char* folder;
    bool collector;
  };
  for (const Case& c :
       {Case{"the extension as built", LARKWELL_WEB_EXTENSIONS, true},
        Case{"an engine without the collector", LARKWELL_WEB_EXTENSIONS_WITHOUT_COLLECTOR, false},
        Case{"no extensions", "", false}}) {
    SCOPED_TRACE(c.name);
    AppSpec s = spec();
    s.web_extensions = c.folder;
    s.invoke = [](InvokeRequest& request) {
      if (request.command != "larkwell_echo") return false;
      request.resolver.resolve(request.args);
      return true;
    };
    auto app = build(std::move(s));
    ASSERT_TRUE(app);
    ASSERT_TRUE(page_ready(*app, "main"));
    ASSERT_TRUE(page_ready(*app, "floating"));
    const std::string state =
        "return window.__LARKWELL_COLLECTOR__ ? window.__LARKWELL_COLLECTOR__.state() : null;";
    if (!*c.folder) {
      EXPECT_EQ(run_in_page(*app, "main", state), nullptr);
    } else {
      Json before = run_in_page(*app, "main", state);
      ASSERT_TRUE(before.is_object()) << before.dump();
      EXPECT_EQ(before["collector"], c.collector);
      // The engine as installed offers its eden collection too; the drawing's asks take it.
      EXPECT_EQ(before["edenCollector"], c.collector);
      EXPECT_EQ(before["asked"], 0);
      EXPECT_EQ(before["collections"], 0);
      // The offer cannot be put aside by a page.
      EXPECT_EQ(run_in_page(*app, "floating",
                            "try { window.__LARKWELL_COLLECTOR__ = null; } catch {} try { delete "
                            "window.__LARKWELL_COLLECTOR__; } catch {}"
                            "return typeof window.__LARKWELL_COLLECTOR__.ask;"),
                "function");

      ASSERT_EQ(run_in_page(*app, "floating", "window.__LARKWELL_COLLECTOR__.ask('list'); return true;"),
                true);
      Json after;
      if (c.collector) {
        // Both pages see the one process's counts.
        ASSERT_TRUE(pump_until(
            [&] {
              after = run_in_page(*app, "main", state);
              return after.value("collections", 0) >= 1;
            },
            60s))
            << after.dump();
        EXPECT_EQ(after["collections"], 1);
        EXPECT_EQ(after["edenCollections"], 0) << "a list read's collection was not in full";
        EXPECT_GT(after["longestPauseMs"].get<double>(), 0);
        EXPECT_EQ(after["planned"], false);
        // Drawing asks for no second collection within the minute; an unknown reason is no ask.
        ASSERT_EQ(run_in_page(
                      *app, "main",
                      "window.__LARKWELL_COLLECTOR__.ask('drawing');"
                      "window.__LARKWELL_COLLECTOR__.ask('everything'); window.__LARKWELL_COLLECTOR__.ask(7);"
                      "return window.__LARKWELL_COLLECTOR__.state();")["planned"],
                  false);
      } else {
        after = run_in_page(*app, "main", state);
        EXPECT_EQ(after["collections"], 0);
        EXPECT_EQ(after["planned"], true);
      }
      EXPECT_EQ(run_in_page(*app, "main", state)["asked"], 1);
    }
    // The pages run as before: their scripts ran and their commands are answered.
    EXPECT_EQ(run_in_page(*app, "main", "return window.appRan === true;"), true);
    EXPECT_EQ(invoke_from(*app, "floating", "larkwell_echo", {{"n", 1}}),
              Json({{"ok", true}, {"value", {{"n", 1}}}}));
  }
}

}  // namespace
}  // namespace larkwell::platform::desktop
