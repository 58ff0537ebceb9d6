// The desktop host's web views by keyboard, on an X server of the test's own: the real program in
// this process, the keys played through XTest to the window in front. The ball opens its menu on
// the menu keys; the settings page's controls and the editor's attachment line keep the focus
// while the save or import their own key started runs (the web view drops the focus of a control
// that is disabled under it); Tab goes on from a field that Enter left, and round a window from its
// last stop to its first (the web view alone would start again at the top, or rest on nothing).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <gdk/gdkx.h>
#include "platform/linux/x11_headers.h"

#include <filesystem>
#include <fstream>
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

  bool in_main_page(const std::string& body) { return run_in_page(*program, "main", body) == true; }

  // The main page as a user has it after the first day: the running version's release letter read
  // (the page is loaded again so that it does not greet), the page drawn with its controls and its
  // first list in (before it, the stops a key walk counts can still change under the walk).
  bool letter_read() {
    const auto info =
        platform::testing::invoke_from(*program, "main", "larkwell_app_info", nlohmann::json::object());
    if (info.value("ok", false) != true) return false;
    const std::string seen =
        "localStorage.setItem('larkwell.release-letter-seen', " + info["value"]["version"].dump() +
        "); window.__before = true; setTimeout(() => location.reload(), 0); return true;";
    return in_main_page(seen) &&
           pump_until(
               [&] {
                 return in_main_page(
                     "return window.__before === undefined && !document.querySelector('.release-letter')"
                     " && !!document.querySelector('.larkwell-app button[aria-label=\"新增任务\"]')"
                     " && !document.querySelector('.skeleton-card');");
               },
               60s);
  }

  // That page in front, with the ball's window out of the way.
  bool main_in_front() {
    return letter_read() && program->window("floating")->hide().ok() && in_front("main");
  }

  // The settings page, opened from its button, on the pane whose column item starts with `pane`.
  bool open_pane(const std::string& pane) {
    if (!pump_until(
            [&] {
              return in_main_page(
                  "if (document.querySelector('.settings-root')) return true;"
                  " document.querySelector('button[aria-label=\"打开设置\"]')?.click(); return false;");
            },
            60s))
      return false;
    const std::string open =
        "const item = [...document.querySelectorAll('.settings-root .narrow-row, .settings-root"
        " .sidebar-category')].find((b) => b.textContent.trim().startsWith('" +
        pane +
        "')); if (item) { item.click(); return true; }"
        " document.querySelector('.narrow-head button')?.click(); return false;";
    return pump_until([&] { return in_main_page(open); }, 60s);
  }

  // The focused element of the page, as a person reading the test's failure would want it.
  std::string focused(const char* label) {
    return run_in_page(*program, label,
                       "const e = document.activeElement; return !e || e === document.body ? 'the page body'"
                       " : e.outerHTML.slice(0, 140);")
        .dump();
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
  ASSERT_TRUE(main_in_front());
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
    ASSERT_TRUE(open_pane(c.pane));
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

// Enter leaves a stored row's field (saving what was typed), and the next Tab goes on to the row's
// next control as it would from the field: also when the save draws the row anew.
TEST_F(KeysOnScreen, TabGoesOnFromAFieldThatEnterLeft) {
  ASSERT_TRUE(main_in_front());
  struct FieldRow {
    const char* pane;
    const char* field;  // finds the field of the list's first row
    const char* typed;  // appended to its text before Enter
    const char* next;   // the accessible name of the control after it, from the row's text then
  };
  const FieldRow rows[] = {
      {"日期标签",
       "document.querySelector('.quick-due-manager .managed-category input.quick-due-label-input')", "",
       "`${text}天数`"},
      {"日期标签",
       "document.querySelector('.quick-due-manager .managed-category input.quick-due-label-input')", "x",
       "`${text}天数`"},
      {"分类管理", "document.querySelector('.category-manager .managed-category input.category-name-input')",
       "", "`拖动排序${text}`"},
  };
  for (const FieldRow& r : rows) {
    SCOPED_TRACE(std::string(r.pane) + " +" + r.typed);
    ASSERT_TRUE(open_pane(r.pane));
    const std::string focus =
        std::string("const f = ") + r.field +
        "; if (!f || f.disabled) return false; f.focus(); f.setSelectionRange(f.value.length,"
        " f.value.length); window.__text = f.value; return document.activeElement === f;";
    ASSERT_TRUE(pump_until([&] { return in_main_page(focus); }, 60s));
    for (const char* c = r.typed; *c; ++c) press(static_cast<KeySym>(*c));
    press(XK_Return);
    // Left for nowhere, and (when the text changed) saved, with the page no longer busy.
    ASSERT_TRUE(pump_until(
        [&] {
          return in_main_page(std::string("const text = window.__text + '") + r.typed +
                              "'; return document.activeElement === document.body"
                              " && !document.querySelector('.settings-page[aria-busy]')"
                              " && [...document.querySelectorAll('.settings-root input')].some((i) =>"
                              " i.value === text && !i.disabled);");
        },
        60s))
        << "Enter did not leave the field, or its save never ended: " << focused("main");
    press(XK_Tab);
    const std::string arrived = std::string("const text = window.__text + '") + r.typed +
                                "'; return document.activeElement?.getAttribute('aria-label') === " + r.next +
                                " && document.hasFocus();";
    EXPECT_TRUE(pump_until([&] { return in_main_page(arrived); }, 20s)) << "Tab went to " << focused("main");
  }
}

// Tab from a window's last stop goes round to its first, and Shift+Tab from its first to its last,
// with no stop on nothing between: the window has nothing else for the focus to go to.
TEST_F(KeysOnScreen, TabGoesRoundAWindowWithoutAStopOnNothing) {
  DesktopApp& app = *program;
  const char* stops =
      "const stops = [...document.querySelectorAll('button, a[href], input, select, textarea, [tabindex]')]"
      ".filter((e) => e.tabIndex >= 0 && !e.disabled && !e.closest('[inert]')"
      " && e.checkVisibility({visibilityProperty: true}));";
  struct Round {
    const char* label;
    bool back;
    const char* from;  // the stop the focus starts on, of `stops`
    const char* to;    // the stop the key is to take it to
  };
  const Round rounds[] = {
      {"main", false, "stops.at(-1)", "stops[0]"},
      {"main", true, "stops[0]", "stops.at(-1)"},
      {"floating", false, "stops.at(-1)", "stops[0]"},
  };
  ASSERT_TRUE(pump_until([&] {
    return run_in_page(app, "floating",
                       "const b = document.querySelector('.ostrel-floating-ball');"
                       " return !!b && getComputedStyle(b).visibility !== 'hidden';") == true;
  })) << "the page never showed the ball";
  ASSERT_TRUE(letter_read());
  for (const Round& r : rounds) {
    SCOPED_TRACE(std::string(r.label) + (r.back ? " Shift+Tab" : " Tab"));
    ASSERT_TRUE(in_front(r.label));
    ASSERT_EQ(run_in_page(app, r.label,
                          std::string(stops) + " const s = " + r.from +
                              "; s.focus(); return stops.length > 0 && document.activeElement === s;"),
              true);
    press(XK_Tab, r.back);
    EXPECT_TRUE(pump_until(
        [&] {
          return run_in_page(app, r.label,
                             std::string(stops) +
                                 " return document.hasFocus() && document.activeElement === " + r.to + ";") ==
                 true;
        },
        20s))
        << "the focus is on " << focused(r.label);
  }
}

// Enter on the editor's attachment line opens the file chooser; the file chosen there is imported
// while the line is busy, and the line keeps the focus all the while: Tab then goes on from it.
TEST_F(KeysOnScreen, TheAttachmentLineKeepsTheFocusThroughTheFileItChose) {
  const std::filesystem::path file = home.root() / "quote.txt";
  std::ofstream(file) << "unit price 12";
  ASSERT_TRUE(main_in_front());
  ASSERT_TRUE(pump_until(
      [&] {
        return in_main_page(
            "if (document.querySelector('.add-page .attachment-line')) return true;"
            " document.querySelector('button[aria-label=\"新增任务\"]')?.click(); return false;");
      },
      60s));
  ASSERT_TRUE(pump_until(
      [&] {
        return in_main_page(
            "const line = document.querySelector('.attachment-line'); line.focus();"
            " return document.activeElement === line;");
      },
      30s));
  press(XK_Return);
  // The user picks the file in the chooser the web view opens.
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(pump_until(
      [&] {
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next) {
          if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            chooser = GTK_FILE_CHOOSER(l->data);
        }
        g_list_free(all);
        return chooser != nullptr;
      },
      60s))
      << "no file chooser opened";
  // The choice takes once the chooser has read its folder.
  ASSERT_TRUE(pump_until(
      [&] {
        gtk_file_chooser_set_filename(chooser, file.c_str());
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        const bool ready = chosen && file == chosen;
        g_free(chosen);
        return ready;
      },
      60s));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until(
      [&] {
        return in_main_page(
            "return document.querySelector('.attachment-line')?.textContent === '已添加 1 个文件';");
      },
      60s))
      << "the file was never added";
  // The window the chooser belonged to comes back to the front, as a window manager brings it.
  ASSERT_TRUE(in_front("main"));
  EXPECT_TRUE(in_main_page("return document.activeElement?.matches('.attachment-line') ?? false;"))
      << "the focus is on " << focused("main");
  press(XK_Tab);
  EXPECT_TRUE(pump_until(
      [&] {
        return in_main_page(
            "const e = document.activeElement; return document.hasFocus() && !!e && e !== document.body"
            " && !e.matches('.attachment-line');");
      },
      20s))
      << "Tab went to " << focused("main");
}

}  // namespace
}  // namespace larkwell
