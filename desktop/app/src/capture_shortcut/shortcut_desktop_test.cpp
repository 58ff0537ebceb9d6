// The capture shortcut on a real X server: another program's window holds a selected line and is
// in front, the user presses the shortcut, and the main window opens the draft that the official
// extraction made of that line, while the user's clipboard, owned by a third program, stays as it
// was. The program runs in this process on the desktop host; the keys are played through XTest.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <gdk/gdkx.h>
#include "platform/linux/x11_headers.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/desktop/desktop_window.h"
#include "platform/desktop/test_support/page_driver.h"
#include "platform/headless/in_process.h"
#include "platform/linux/test_support/processes.h"
#include "test_support/official_fixture.h"
#include "test_support/program_fixture.h"
#include "test_support/x_screen.h"

namespace larkwell {
namespace {

using namespace std::chrono_literals;
using platform::Json;
using platform::desktop::DesktopApp;
using platform::testing::Child;
using platform::testing::invoke_from;
using platform::testing::page_ready;
using platform::testing::pump_until;
using platform::testing::run_in_page;

constexpr const char* kSelected = "请明天下午三点前把报价单发给王总";
constexpr const char* kClipboard = "用户自己复制的一段话";
constexpr const char* kShortcut = "control+alt+KeyQ";

// What the official extraction answers for the selected line.
const Json kExtracted = {{"customerName", "王总"}, {"title", "发报价单给王总"}, {"note", nullptr},
                         {"receivedAt", nullptr},  {"dueAt", nullptr},          {"warnings", Json::array()}};

::Window x_window_of(DesktopApp& app, const char* label) {
  auto window = std::static_pointer_cast<platform::desktop::DesktopWindow>(app.window(label));
  return GDK_WINDOW_XID(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(window->web_view()))));
}

// The draft the main window's editor shows: its title and its customer field; null while none is open.
// The task list has loaded (the new program has none): until then the page puts a press off.
constexpr const char* kListLoaded =
    "return !document.querySelector('.task-list[aria-busy=\"true\"]') &&"
    " !!document.querySelector('.empty-state:not([role=alert])');";

constexpr const char* kOpenDraft =
    "const title = document.querySelector('#task-title'); const source = "
    "document.querySelector('#task-source');"
    "return title ? [title.value, source ? source.value : null] : null;";

// Keeps every `larkwell_recognize_selection` the page sends, with its answer.
constexpr const char* kRecordRecognitions =
    "const h = window.webkit.messageHandlers.larkwell; const send = h.postMessage.bind(h);"
    "window.__recognitions = [];"
    "window.__commands = [];"
    "h.postMessage = async (m) => { window.__commands.push(m); const text = await send(m);"
    " if (m && m.command === 'larkwell_recognize_selection') __recognitions.push({args: m.args, answer: "
    "JSON.parse(text)});"
    " return text; };"
    "return true;";
constexpr const char* kRecognitions = "return window.__recognitions;";

class ShortcutOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::gtk_test_display();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  }

  // Signs the program in to the fake official service and switches smart arrange on with the
  // official source, as the user does on the settings page; the main page reads both at start.
  void sign_in_with_smart_arrange() {
    platform::InProcessApp setup{testing::program_spec()};
    ASSERT_TRUE(setup.build_result().ok()) << setup.build_result().message();
    auto client = setup.client();
    ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
    ASSERT_TRUE(official.service.confirm_login("acct-shortcut"));
    ASSERT_EQ(client.invoke("larkwell_official_poll").body["status"], "confirmed");
    auto on = client.invoke("larkwell_set_smart_arrange",
                            {{"preferences", {{"enabled", true}, {"source", "official"}}}});
    ASSERT_EQ(on.status, 200) << on.text;
    ASSERT_EQ(on.body["available"], true) << on.text;
  }

  platform::testing::TestBus bus;
  test::OfficialFixture official;
};

TEST_F(ShortcutOnTheDesktop, ThePressTurnsTheSelectionInFrontIntoADraftAndLeavesTheClipboard) {
  ASSERT_NO_FATAL_FAILURE(sign_in_with_smart_arrange());
  official.service.script_extraction("extract", kExtracted);

  test::Screen screen(platform::testing::gtk_test_display());
  ASSERT_NE(screen.display(), nullptr);
  // The user's clipboard, of a program that is neither the target nor this one.
  Child clipboard_owner =
      Child::start({LARKWELL_TEXT_WINDOW_PATH, "--own-clipboard", kClipboard}, true, {}, true);
  ASSERT_EQ(clipboard_owner.read_line(60000), "ready");
  const ::Window clipboard_window = screen.selection_owner("CLIPBOARD");
  ASSERT_NE(clipboard_window, static_cast<::Window>(None));
  ASSERT_EQ(screen.selection_text("CLIPBOARD"), kClipboard);

  // The target: its whole line selected, which makes it the primary selection.
  Child target = Child::start({LARKWELL_TEXT_WINDOW_PATH, "--select-all", kSelected}, true, {}, true);
  std::istringstream ready(target.read_line(60000));
  std::string word;
  int left = 0, top = 0, right = 0, bottom = 0;
  unsigned long target_window = 0;
  ready >> word >> left >> top >> right >> bottom >> target_window;
  ASSERT_EQ(word, "ready");
  ASSERT_NE(target_window, 0u);
  ASSERT_TRUE(test::wait_until([&] { return screen.selection_text("PRIMARY", 2s) == kSelected; }, 30s));

  auto built = DesktopApp::build(testing::program_spec());
  ASSERT_TRUE(built.ok()) << built.message();
  DesktopApp& app = **built;
  ASSERT_TRUE(page_ready(app, "main"));
  // The settings page saves the shortcut this way; it is registered with the X server at once.
  const Json saved = invoke_from(app, "main", "larkwell_selection_shortcut_set", {{"shortcut", kShortcut}});
  ASSERT_TRUE(saved.is_object() && saved["ok"] == true) << saved.dump();
  EXPECT_EQ(saved["value"]["shortcut"], kShortcut);
  ASSERT_EQ(saved["value"]["active"], true) << saved.dump();
  EXPECT_EQ(saved["value"]["error"], nullptr);
  // The page has read that smart arrange can serve before it answers a request.
  ASSERT_TRUE(pump_until([&] {
    const Json state = invoke_from(app, "main", "larkwell_smart_arrange_state", Json::object());
    return state.is_object() && state.value("ok", false) && state["value"].value("available", false);
  }));

  ASSERT_TRUE(pump_until([&] { return run_in_page(app, "main", kListLoaded) == true; }));
  ASSERT_EQ(run_in_page(app, "main", kRecordRecognitions), true);
  screen.bring_to_front(target_window);
  ASSERT_EQ(run_in_page(app, "main", kOpenDraft), nullptr) << "no draft is open before the press";
  for (KeySym k : {XK_Control_L, XK_Alt_L, XK_q}) screen.key(k, true);
  for (KeySym k : {XK_q, XK_Alt_L, XK_Control_L}) screen.key(k, false);

  Json draft;
  ASSERT_TRUE(pump_until([&] { return (draft = run_in_page(app, "main", kOpenDraft)).is_array(); }, 120s))
      << "no draft opened; the page sent " << run_in_page(app, "main", "return window.__commands;").dump();
  EXPECT_EQ(draft, Json::array({"发报价单给王总", "王总"}));

  // The request named the shortcut's key and the window and process in front; the page answered it
  // with the command, once, which gave the draft of the extraction.
  const Json recognitions = run_in_page(app, "main", kRecognitions);
  ASSERT_TRUE(recognitions.is_array() && recognitions.size() == 1) << recognitions.dump();
  const Json& args = recognitions[0]["args"];
  EXPECT_EQ(args["triggerKey"], "KeyQ") << args.dump();
  EXPECT_EQ(args["targetWindow"], std::to_string(target_window)) << args.dump();
  EXPECT_EQ(args["targetProcessId"], target.pid()) << args.dump();
  const Json& answer = recognitions[0]["answer"];
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["value"]["kind"], "ai") << answer.dump();
  EXPECT_EQ(answer["value"]["draft"]["title"], "发报价单给王总") << answer.dump();
  EXPECT_EQ(answer["value"]["draft"]["customerName"], "王总") << answer.dump();

  // The line went to the extraction exactly as selected, once.
  const auto asked = official.service.server().requests_to("/v1/larkwell/extract");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(Json::parse(asked[0].body, nullptr, false).value("text", ""), kSelected) << asked[0].body;

  // The selection came from the target's primary selection: the user's clipboard has the same owner
  // and the same text as before the press.
  EXPECT_EQ(screen.selection_owner("CLIPBOARD"), clipboard_window);
  EXPECT_EQ(screen.selection_text("CLIPBOARD"), kClipboard);

  const ::Window main = x_window_of(app, "main");
  EXPECT_TRUE(screen.viewable(main));
  EXPECT_TRUE(test::save_screenshot(screen, screen.rect(main), "shortcut-draft-on-screen.png"));
}

}  // namespace
}  // namespace larkwell
