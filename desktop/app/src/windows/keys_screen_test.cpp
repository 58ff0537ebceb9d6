// The desktop host's web views by keyboard, on an X server of the test's own: the real program in
// this process, the keys played through XTest to the window in front. The ball opens its menu on
// the menu keys, and the settings page's controls keep the focus while the save their own key
// started runs (the web view drops the focus of a control that is disabled under it).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <gdk/gdkx.h>
#include "platform/linux/x11_headers.h"

#include <memory>
#include <string>

#include "floating/context_menu.h"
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
using platform::testing::page_ready;
using platform::testing::pump_until;
using platform::testing::run_in_page;

class KeysOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::gtk_test_display();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    auto made = DesktopApp::build(testing::program_spec());
    ASSERT_TRUE(made.ok()) << made.message();
    program = std::move(*made);
    for (const char* label : {"main", "floating", "context-menu"})
      ASSERT_TRUE(page_ready(*program, label)) << label;
    ASSERT_NE(screen.display(), nullptr);
  }

  // The key (with Shift held when asked), pressed and let go as the user's keyboard does.
  void press(KeySym key, bool shift = false) {
    if (shift) screen.key(XK_Shift_L, true);
    screen.key(key, true);
    screen.key(key, false);
    if (shift) screen.key(XK_Shift_L, false);
  }

  // The window comes to the front and its page has the keyboard, as after Alt+Tab.
  bool in_front(const char* label) {
    const ::Window id = test::x_window_of(*program, label);
    if (!pump_until([&] { return id && screen.viewable(id); }, 60s)) return false;
    screen.bring_to_front(id);
    return pump_until([&] { return run_in_page(*program, label, "return document.hasFocus();") == true; },
                      60s);
  }

  bool menu_open() {
    auto open = read_context_menu_snapshot(*program);
    return open.ok() && !open->is_null();
  }

  platform::testing::TestBus bus;
  platform::test::TempHome home;
  std::unique_ptr<DesktopApp> program;
  test::Screen screen{platform::testing::gtk_test_display()};
};

// Tab puts the focus on the ball; Shift+F10 and the menu key each open the ball's menu, which
// holds the pomodoro.
TEST_F(KeysOnScreen, TheBallOpensItsMenuOnTheMenuKeys) {
  DesktopApp& app = *program;
  ASSERT_TRUE(pump_until([&] {
    return run_in_page(app, "floating",
                       "const b = document.querySelector('.ostrel-floating-ball');"
                       " return !!b && getComputedStyle(b).visibility !== 'hidden';") == true;
  })) << "the page never showed the ball";
  for (const auto& [what, key, shift] :
       {std::tuple{"Shift+F10", XK_F10, true}, std::tuple{"the menu key", XK_Menu, false}}) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(in_front("floating"));
    if (run_in_page(app, "floating",
                    "return document.activeElement?.matches('.ostrel-floating-ball') ?? false;") != true) {
      press(XK_Tab);
      ASSERT_TRUE(pump_until(
          [&] {
            return run_in_page(app, "floating",
                               "return document.activeElement?.matches('.ostrel-floating-ball') ?? false;") ==
                   true;
          },
          30s))
          << "Tab did not focus the ball";
    }
    press(key, shift);
    ASSERT_TRUE(pump_until([&] { return menu_open(); }, 30s)) << "no menu opened";
    EXPECT_TRUE(pump_until(
        [&] {
          return run_in_page(
                     app, "context-menu",
                     "return [...document.querySelectorAll('[role=menuitem]')].map((b) => b.textContent)"
                     ".includes('开始专注');") == true;
        },
        30s))
        << "the menu does not offer the pomodoro";
    ASSERT_TRUE(hide_context_menu(app).ok());
    ASSERT_TRUE(pump_until([&] { return !menu_open(); }, 30s));
  }
}

// Space on a switch and Enter on 立即备份 run a save that keeps the whole page busy; the focus
// stays on the control all the while and after, and never falls to the page body.
TEST_F(KeysOnScreen, SettingsControlsKeepTheFocusWhileTheirSaveRuns) {
  DesktopApp& app = *program;
  ASSERT_TRUE(app.window("floating")->hide().ok());
  // The settings page, opened from its button once the page shows it.
  ASSERT_TRUE(pump_until(
      [&] {
        return run_in_page(
                   app, "main",
                   "if (document.querySelector('.settings-root')) return true;"
                   " document.querySelector('button[aria-label=\"打开设置\"]')?.click(); return false;") ==
               true;
      },
      60s));
  ASSERT_TRUE(in_front("main"));
  // Every focus that leaves for nowhere, from here on.
  ASSERT_EQ(
      run_in_page(app, "main",
                  "window.__lost = 0; document.addEventListener('focusout', (e) => {"
                  " if (!e.relatedTarget) setTimeout(() => { if (document.activeElement === document.body)"
                  " window.__lost += 1; }, 0); }, true); return true;"),
      true);
  struct Control {
    const char* pane;  // the settings item that shows it
    const char* find;  // an expression that finds the control
    KeySym key;
    const char* done;  // holds once its save has ended
  };
  const Control controls[] = {
      {"浮球", "document.querySelector(\"button[role=switch][aria-label='贴边隐藏']\")", XK_space,
       "__control().getAttribute('aria-checked') !== __before"},
      {"数据与备份",
       "[...document.querySelectorAll('button.settings-line-action')].find((b) => b.textContent === "
       "'立即备份')",
       XK_Return, "!!document.querySelector('.settings-root .feedback-bar')"},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.pane);
    const std::string open_pane = std::string(
                                      "const item = [...document.querySelectorAll('.settings-root "
                                      ".narrow-row, .settings-root .sidebar-category')]"
                                      ".find((b) => b.textContent.trim().startsWith('") +
                                  c.pane +
                                  "')); if (item) { item.click(); return true; }"
                                  " document.querySelector('.narrow-head button')?.click(); return false;";
    ASSERT_TRUE(pump_until([&] { return run_in_page(app, "main", open_pane) == true; }, 60s));
    const std::string focus = std::string("window.__control = () => ") + c.find +
                              "; const b = __control(); if (!b || b.getAttribute('aria-disabled') === 'true' "
                              "|| b.disabled) return false;"
                              " window.__before = b.getAttribute('aria-checked'); b.focus();"
                              " return document.activeElement === b;";
    ASSERT_TRUE(pump_until([&] { return run_in_page(app, "main", focus) == true; }, 60s));
    press(c.key);
    ASSERT_TRUE(pump_until(
        [&] {
          return run_in_page(app, "main",
                             std::string("return (") + c.done +
                                 ") && !document.querySelector('.settings-page[aria-busy]');") == true;
        },
        60s))
        << "the save never ended";
    EXPECT_EQ(run_in_page(app, "main", "return document.activeElement === __control();"), true)
        << "the focus is on "
        << run_in_page(app, "main", "return document.activeElement.outerHTML.slice(0, 120);").dump();
    EXPECT_EQ(run_in_page(app, "main", "return window.__lost;"), 0)
        << "the focus fell to the page body meanwhile";
  }
}

}  // namespace
}  // namespace larkwell
