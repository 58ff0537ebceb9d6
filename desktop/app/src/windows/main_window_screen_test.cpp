// The frameless main window resized by its edges on the desktop host, on an X server of the test's
// own with no window manager: the real program in this process, the mouse played through XTest.
// A picture of the resized window is kept as e2e-artifacts/main-window-resized-by-its-edges.png of
// the build folder.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gdk/gdkx.h>
#include "platform/linux/x11_headers.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/desktop/desktop_window.h"
#include "platform/desktop/test_support/page_driver.h"
#include "platform/linux/test_support/processes.h"
#include "test_support/desktop_x_window.h"
#include "test_support/platform_test_env.h"
#include "test_support/program_fixture.h"
#include "test_support/x_screen.h"

namespace larkwell {
namespace {

using namespace std::chrono_literals;
using platform::desktop::DesktopApp;
using platform::desktop::DesktopWindow;
using platform::testing::page_ready;
using platform::testing::pump_until;
using platform::testing::run_in_page;

// Counts the page's own word that it has given its window the size it wants: set before any of
// the page's scripts runs, so that the first time, at start, is not missed.
constexpr const char* kCountSettled =
    "window.__scaleSettled = 0;"
    "addEventListener('larkwell:interface-scale-settled', () => { window.__scaleSettled += 1; });";

class MainWindowOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::gtk_test_display();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  }

  // The program with its main page loaded, counting its word that it has given its window the
  // size it wants (from before any of its scripts runs, so that the first time is not missed).
  DesktopApp* start_counting_settles() {
    auto made = DesktopApp::build(testing::program_spec());
    if (!made.ok()) {
      ADD_FAILURE() << made.message();
      return nullptr;
    }
    program = std::move(*made);
    // GTK's loop has not run yet, so the main page has not started.
    auto main = std::static_pointer_cast<DesktopWindow>(program->window("main"));
    WebKitUserScript* counting =
        webkit_user_script_new(kCountSettled, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(main->web_view()),
                                           counting);
    webkit_user_script_unref(counting);
    if (!page_ready(*program, "main")) {
      ADD_FAILURE() << "the main page did not become ready";
      return nullptr;
    }
    return program.get();
  }

  platform::testing::TestBus bus;
  platform::test::TempHome home;
  std::unique_ptr<DesktopApp> program;
};

// The user drags the window's right edge, its bottom edge and its bottom-right corner, and then
// the corner far inwards, which stops at the smallest size the page allows the quick panel at the
// 100 % interface scale, 400 x 480 (above the window's own 200 x 240).
TEST_F(MainWindowOnScreen, ItsEdgesAndCornerResizeItAndItsMinimumHolds) {
  DesktopApp* started = start_counting_settles();
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  test::Screen screen(platform::testing::gtk_test_display());
  ASSERT_NE(screen.display(), nullptr);

  // The ball, mapped over the whole screen, stays out of the way of the pointer.
  ASSERT_TRUE(app.window("floating")->hide().ok());

  // At start the page gives its window the quick panel's size, 400 x 660, and its minimum,
  // 400 x 480; on a loaded machine the page may give up and put back the size the window had,
  // with the same minimum. Either way the mouse waits for it: a drag meanwhile would be undone.
  ASSERT_TRUE(pump_until([&] {
    return run_in_page(app, "main", "return window.__scaleSettled >= 1;") == true;
  })) << "the page never said it had given its window a size";
  const ::Window id = test::x_window_of(app, "main");
  ASSERT_TRUE(pump_until([&] { return id && screen.viewable(id); }));
  test::ScreenRect at = screen.rect(id);

  // Each drag starts 3 px inside the edge (or the corner) of the window as it is then, and keeps
  // within the 1280 x 1024 screen.
  struct Case {
    const char* what;
    bool right, bottom;  // which edges the press takes
    int dx, dy;
    bool to_minimum;  // the window ends at its minimum rather than at the pointer
  };
  const Case cases[] = {
      {"right edge outwards", true, false, 150, 0, false},
      {"bottom edge inwards", false, true, 0, -100, false},
      {"bottom-right corner outwards", true, true, 60, 50, false},
      {"bottom-right corner far inwards", true, true, -600, -600, true},
  };
  for (const Case& c : cases) {
    const int x = c.right ? at.x + at.width - 3 : at.x + at.width / 2;
    const int y = c.bottom ? at.y + at.height - 3 : at.y + at.height / 2;
    const int to_x = std::max(0, x + c.dx), to_y = std::max(0, y + c.dy);
    const int width = c.to_minimum ? 400 : at.width + c.dx, height = c.to_minimum ? 480 : at.height + c.dy;
    screen.move(x, y);
    screen.button(true);
    screen.move((x + to_x) / 2, (y + to_y) / 2);
    screen.move(to_x, to_y);
    screen.button(false);
    // The page is laid out at the new size too, as the user sees it, before the next press: till
    // then a strip the window gained is not the page's yet.
    test::ScreenRect now;
    ASSERT_TRUE(pump_until(
        [&] {
          now = screen.rect(id);
          return now.width == width && now.height == height &&
                 run_in_page(app, "main", "return [innerWidth, innerHeight];") ==
                     nlohmann::json({width, height});
        },
        30s))
        << c.what << ": " << now.width << " x " << now.height << " for " << width << " x " << height;
    EXPECT_EQ(std::make_pair(now.x, now.y), std::make_pair(at.x, at.y)) << c.what << ": the window moved";
    at = now;
  }

  // The user's own size is the quick panel's from now on: the page keeps it.
  EXPECT_TRUE(pump_until(
      [&] {
        return run_in_page(
                   app, "main",
                   "const p = JSON.parse(localStorage.getItem('larkwell.display-profiles.v4') || '{}');"
                   "return p.quick ? [p.quick.width, p.quick.height] : null;") == nlohmann::json({400, 480});
      },
      30s));
  EXPECT_TRUE(test::save_screenshot(
      screen, {std::max(0, at.x - 20), std::max(0, at.y - 20), at.width + 40, at.height + 40},
      "main-window-resized-by-its-edges.png"));
}

// A click with no time between press and release on the title bar, right after the window was
// shown again, moves nothing: the window does not follow the pointer afterwards.
TEST_F(MainWindowOnScreen, AQuickClickOnTheTitleBarLeavesTheWindowWhereItIs) {
  DesktopApp* started = start_counting_settles();
  ASSERT_NE(started, nullptr);
  DesktopApp& app = *started;
  // The title bar takes no drag while the page settles its size (its drag region is off then).
  ASSERT_TRUE(
      pump_until([&] { return run_in_page(app, "main", "return window.__scaleSettled >= 1;") == true; }));
  test::Screen screen(platform::testing::gtk_test_display());
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_TRUE(app.window("floating")->hide().ok());
  auto window = app.window("main");
  const ::Window id = test::x_window_of(app, "main");
  ASSERT_TRUE(window->hide().ok());
  ASSERT_TRUE(pump_until([&] { return !screen.viewable(id); }));
  ASSERT_TRUE(window->show().ok());
  ASSERT_TRUE(pump_until([&] { return screen.viewable(id); }));

  // The title bar's drag region, and the page's word that the host has taken its request to move.
  // Measured until the window and the page stand still: the page settles its size after a show.
  nlohmann::json region, last_region;
  test::ScreenRect last_rect{};
  ASSERT_TRUE(pump_until([&] {
    // A newcomer's release letter lies over it: closed as the user closes it.
    region =
        run_in_page(app, "main",
                    "const letter = document.querySelector('.release-letter .settings-dialog-close');"
                    " if (letter) { letter.click(); return null; }"
                    " const d = document.querySelector('[data-larkwell-drag-region]');"
                    " if (!d) return null; const r = d.getBoundingClientRect();"
                    " const p = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"
                    " const hit = document.elementFromPoint(p[0], p[1]);"
                    " return r.width > 20 && hit && hit.closest('[data-larkwell-drag-region]') ? p : null;");
    const test::ScreenRect now = screen.rect(id);
    const bool still = region.is_array() && region == last_region && now.x == last_rect.x &&
                       now.y == last_rect.y && now.width == last_rect.width && now.height == last_rect.height;
    last_region = region;
    last_rect = now;
    return still;
  })) << "no drag region";
  ASSERT_EQ(run_in_page(
                app, "main",
                "window.__moves = 0; const h = window.webkit.messageHandlers.larkwell;"
                " const send = h.postMessage.bind(h); h.postMessage = (m) => { const p = send(m);"
                " if (m && m.command === 'framework:window.start_dragging') p.then(() => { __moves += 1; });"
                " return p; }; return true;"),
            true);
  ASSERT_EQ(run_in_page(app, "main",
                        "window.__seen = []; addEventListener('pointermove', (e) =>"
                        " __seen.push([e.screenX, e.screenY]), true); return true;"),
            true);
  const test::ScreenRect at = screen.rect(id);
  const int x = at.x + region[0].get<int>(), y = at.y + region[1].get<int>();
  auto page_saw_pointer_at = [&](int px, int py) {
    return run_in_page(app, "main",
                       "return __seen.some(([sx, sy]) => sx === " + std::to_string(px) +
                           " && sy === " + std::to_string(py) + ");") == true;
  };
  // The pointer over the title bar, where the page sees it, then the press and the release at once.
  screen.move(x, y);
  ASSERT_TRUE(pump_until(
      [&] {
        return page_saw_pointer_at(x, y) &&
               run_in_page(app, "main",
                           "const e = document.elementFromPoint(" + std::to_string(region[0].get<int>()) +
                               ", " + std::to_string(region[1].get<int>()) +
                               "); return !!(e && e.closest('[data-larkwell-drag-region]'));") == true;
      },
      30s))
      << "the page does not see the pointer on its title bar";
  screen.button(true);
  screen.button(false);
  ASSERT_TRUE(pump_until([&] { return run_in_page(app, "main", "return __moves;") == 1; }, 30s))
      << "the page never asked to move the window";
  // The pointer moves on over the window with no button held: the page sees it there (a window
  // being moved holds the pointer for itself), and the window has not moved.
  screen.move(x + 150, y + 120);
  EXPECT_TRUE(pump_until([&] { return page_saw_pointer_at(x + 150, y + 120); }, 20s))
      << "the pointer's move never reached the page";
  const test::ScreenRect now = screen.rect(id);
  EXPECT_EQ(std::make_pair(now.x, now.y), std::make_pair(at.x, at.y)) << "the window followed the pointer";
}

}  // namespace
}  // namespace larkwell
