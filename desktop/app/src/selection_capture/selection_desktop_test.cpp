// Select-to-capture on a real X server: a mouse drag over another program's text makes the
// program's own worker capture it, the toolbar window appears beside the text, and the card saves
// it as a task. The pointer and the buttons are played through XTest, as a person would use them.

#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless/headless_client.h"
#include "platform/linux/test_support/processes.h"
#include "test_support/program_run.h"
#include "test_support/x_screen.h"

namespace larkwell {
namespace {

using namespace std::chrono_literals;
using platform::Json;
using test::ProgramRun;
using test::Screen;
using test::ScreenRect;
using test::wait_until;

constexpr const char* kSelectedText = "今天下午三点给王总回电话";

// A run of the program on the headless host over the same folders, for what the test prepares
// and what it reads back from the store.
class HeadlessRun {
 public:
  explicit HeadlessRun(const std::map<std::string, std::string>& env)
      : program_({test::desktop_program()}, env) {
    auto line = program_.read_line();
    if (!line) return;
    Json ready = Json::parse(*line);
    const std::string url = ready["url"];
    client_.emplace(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))),
                    ready["token"].get<std::string>());
  }
  ~HeadlessRun() {
    client_.reset();
    program_.terminate();
    program_.wait();
  }
  platform::HeadlessClient* client() { return client_ ? &*client_ : nullptr; }
  std::string errors() { return program_.error_output(); }

 private:
  ProgramRun program_;
  std::optional<platform::HeadlessClient> client_;
};

// The selection trace log of the run, empty while it has no file yet.
std::string trace_text(const std::filesystem::path& data) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data, ec)) {
    if (entry.path().filename() != "selection-v1.json") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return {};
}

// How often the trace log has seen `code` in this run.
int trace_count(const std::filesystem::path& data, const std::string& code) {
  Json log = Json::parse(trace_text(data), nullptr, false);
  if (log.is_discarded() || !log.contains("counts") || !log["counts"].contains(code)) return 0;
  return log["counts"][code].get<int>();
}

// The selection window that is on the screen: the program's windows share the title "Larkwell";
// the main window is closed to the tray before the drag, so the one viewable is the toolbar or
// the card.
std::optional<::Window> shown_selection_window(Screen& screen,
                                               std::optional<::Window> except = std::nullopt) {
  for (::Window w : screen.all("Larkwell")) {
    if (screen.viewable(w) && w != except) return w;
  }
  return std::nullopt;
}

// The pages' ink and their dark buttons (in the light theme), never the muted texts, the white
// paper or the helper window's selection.
bool ink(std::uint32_t p) { return (p >> 16 & 0xff) < 0x60 && (p >> 8 & 0xff) < 0x60 && (p & 0xff) < 0x60; }
// An X window that its page has not drawn yet shows black.
bool unpainted(std::uint32_t p) { return p == 0; }

// The part of a selection window inside its 12-pixel transparent frame.
ScreenRect inside_frame(const ScreenRect& r) { return {r.x + 12, r.y + 12, r.width - 24, r.height - 24}; }
ScreenRect lower_right(const ScreenRect& r) {
  return {r.x + r.width / 2, r.y + r.height / 2, r.width / 2, r.height / 2};
}
std::pair<int, int> centre(const ScreenRect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
// The card's footer button sits above the footer's padding and the panel's border (22 pixels) at
// the foot of the window once the window has taken the panel's size. Before that the window
// (resized and moved by the back end) still has an earlier size: one smaller than the panel cuts
// the footer off, where the page still draws its button; one larger leaves room below it.
bool at_the_foot(const ScreenRect& content, const ScreenRect& button) {
  const int below = content.y + content.height - (button.y + button.height);
  return below >= 18 && below <= 26;
}

TEST(SelectionOnTheDesktop, ADragShowsTheToolbarBesideTheTextAndTheCardSavesIt) {
  platform::testing::TempDir root;
  auto env = test::program_env(root.path().string());
  const std::filesystem::path data = root.path() / "data";
  {
    // Select-to-capture is off in a new program: switch it on as the settings page does.
    HeadlessRun setup(env);
    ASSERT_NE(setup.client(), nullptr) << setup.errors();
    Json actions = Json::array();
    for (const char* id : {"generate", "copy", "readAloud", "translate", "append"})
      actions.push_back({{"id", id}, {"visible", true}});
    auto switched = setup.client()->invoke(
        "larkwell_selection_preferences",
        {{"preferences", {{"enabled", true}, {"excludedApps", Json::array()}, {"actions", actions}}}});
    ASSERT_EQ(switched.status, 200) << switched.body.dump();
  }

  platform::testing::TestDisplay x;
  platform::testing::TestBus bus;
  const auto desktop = test::desktop_env(env, x.name(), bus.address());
  Screen screen(x.name());
  ASSERT_NE(screen.display(), nullptr);
  int left = 0, top = 0, right = 0, bottom = 0;
  {
    auto text_window = platform::testing::Child::start({LARKWELL_TEXT_WINDOW_PATH, kSelectedText}, true,
                                                       {"DISPLAY=" + x.name()});
    std::istringstream ready(text_window.read_line(60000));
    std::string word;
    ready >> word >> left >> top >> right >> bottom;
    ASSERT_EQ(word, "ready");

    ProgramRun program({test::desktop_program()}, desktop);
    std::optional<::Window> main;
    ASSERT_TRUE(wait_until([&] { return (main = screen.find("Larkwell")) && screen.viewable(*main); }, 120s))
        << "the main window did not appear: " << program.error_output();
    // Out of the way of the text, to the tray.
    screen.ask_to_close(*main);
    ASSERT_TRUE(wait_until([&] { return !screen.viewable(*main); }, 30s));
    // The worker takes its controls on one thread and installs its pointer hook on another: a press
    // before the hook is in place is never seen.
    ASSERT_TRUE(wait_until(
        [&] { return trace_count(data, "resumed") > 0 && trace_count(data, "hook_installed") > 0; }, 120s))
        << "the worker did not start listening: " << trace_text(data) << program.error_output();

    // No window manager runs here: the focus is where X left it when the main window, which had
    // it, went to the tray: on the root, which sends the keys to the window under the pointer.
    XSetInputFocus(screen.display(), DefaultRootWindow(screen.display()), RevertToParent, CurrentTime);
    XSync(screen.display(), False);

    // The drag: the press waits until the program has seen it, so that the worker's later look at
    // the pointer finds the drag where a person's would be.
    const int y = (top + bottom) / 2;
    const int pressed = trace_count(data, "pointer");
    screen.move(left + 1, y);
    screen.button(true);
    ASSERT_TRUE(wait_until([&] { return trace_count(data, "pointer") > pressed; }, 60s))
        << trace_text(data) << program.error_output();
    for (int at = left + 20; at < right + 30; at += 40) screen.move(at, y);
    screen.move(right + 30, y);
    ASSERT_TRUE(wait_until([&] { return XGetSelectionOwner(screen.display(), XA_PRIMARY) != 0; }, 30s));
    screen.button(false);

    // The toolbar: measured by its page, placed beside the selected line, shown, then drawn.
    std::optional<::Window> toolbar;
    ASSERT_TRUE(wait_until([&] { return (toolbar = shown_selection_window(screen)).has_value(); }, 120s))
        << "no toolbar: " << trace_text(data) << program.error_output();
    ScreenRect bar = screen.rect(*toolbar);
    ASSERT_TRUE(wait_until(
        [&] {
          bar = screen.rect(*toolbar);
          const ScreenRect content = inside_frame(bar);
          return !screen.extent(content, unpainted) && screen.extent(content, ink);
        },
        60s))
        << "the toolbar shows no drawing";
    const ScreenRect around{std::min(bar.x, left) - 16, bar.y - 16,
                            std::max(bar.x + bar.width, right) - std::min(bar.x, left) + 32,
                            std::max(bar.y + bar.height, bottom) - bar.y + 32};
    EXPECT_TRUE(test::save_screenshot(screen, around, "selection-toolbar-on-screen.png"));
    EXPECT_LT(bar.height, 140);
    // This system tells no rectangle of the selected text, only where the pointer went: the bar
    // (inside the window's 12-pixel transparent frame) keeps 8 pixels off the dragged line.
    EXPECT_TRUE(bar.y + bar.height - 12 <= y - 8 || bar.y + 12 >= y + 8)
        << "the toolbar covers the drag: " << bar.x << "," << bar.y << " " << bar.width << "x" << bar.height
        << " over the line at " << y;
    EXPECT_LT(bar.x, right + 30);
    EXPECT_GT(bar.x + bar.width, left);

    // Its first action, "生成待办": its icon is the first ink from the bar's left end.
    const auto first_ink = screen.extent(inside_frame(bar), ink);
    ASSERT_TRUE(first_ink);
    screen.click(first_ink->x + 4, bar.y + bar.height / 2);
    std::optional<::Window> card;
    ASSERT_TRUE(wait_until(
        [&] {
          return (card = shown_selection_window(screen, toolbar)).has_value() && !screen.viewable(*toolbar);
        },
        60s))
        << "no card: " << trace_text(data) << program.error_output();

    // Smart arrange is off: the recognition answers at once that it is, the card shows that in its
    // error line (left-aligned at the end of its body, where nothing else is drawn) and its footer's
    // dark button "手动填写" is usable (dimmed while the recognition runs).
    ScreenRect box;
    std::optional<ScreenRect> button;
    ASSERT_TRUE(wait_until(
        [&] {
          box = screen.rect(*card);
          const ScreenRect content = inside_frame(box);
          if (box.width != 438 || screen.extent(content, unpainted)) return false;
          button = screen.extent(lower_right(content), ink);
          if (!button || !at_the_foot(content, *button)) return false;
          const ScreenRect error_line{content.x, content.y + 56, content.width / 4,
                                      button->y - 4 - (content.y + 56)};
          return error_line.height > 0 &&
                 screen.extent(error_line, [](std::uint32_t p) { return (p & 0xff) < 0xc0; });
        },
        60s))
        << "the card offers no way to fill in the task";
    EXPECT_TRUE(test::save_screenshot(screen, box, "selection-card-before-filling.png"));
    // The card before filling in also has ink in its body and a dark button at its foot: only a
    // changed picture tells that the draft has replaced it, and a picture that stays the same for
    // two looks that the card has finished drawing it, so that the click meets "保存待办".
    const std::vector<std::uint32_t> before_filling = screen.pixels(inside_frame(box));
    auto [fill_x, fill_y] = centre(*button);
    screen.click(fill_x, fill_y);

    // The draft of the whole text: its title in ink in the card's body, above "保存待办". On the
    // way there the card can draw frames at its earlier size whose button sits where "手动填写"
    // sat, and which stand still for a look or two; the draft of one line is shorter than the card
    // with its message, so the draft is there once the window has taken another height.
    ScreenRect drafted;
    std::optional<ScreenRect> last_rect;
    std::vector<std::uint32_t> last_look;
    ASSERT_TRUE(wait_until(
        [&] {
          drafted = screen.rect(*card);
          const ScreenRect content = inside_frame(drafted);
          std::vector<std::uint32_t> look = screen.pixels(content);
          const bool settled = look == last_look && last_rect && last_rect->height == drafted.height &&
                               last_rect->y == drafted.y;
          last_look = std::move(look);
          last_rect = drafted;
          if (!settled || drafted.height == box.height || last_look == before_filling) return false;
          button = screen.extent(lower_right(content), ink);
          if (!button || !at_the_foot(content, *button) || screen.extent(content, unpainted)) return false;
          const ScreenRect body{content.x, content.y + 56, content.width, button->y - 8 - (content.y + 56)};
          return body.height > 0 && screen.extent(body, ink).has_value();
        },
        60s))
        << "no draft in the card: " << program.error_output();
    EXPECT_TRUE(test::save_screenshot(screen, drafted, "selection-card-on-screen.png"));
    auto [save_x, save_y] = centre(*button);
    screen.click(save_x, save_y);
    ASSERT_TRUE(wait_until([&] { return !screen.viewable(*card); }, 60s)) << program.error_output();
    program.terminate();
    program.wait();
  }

  HeadlessRun after(env);
  ASSERT_NE(after.client(), nullptr) << after.errors();
  Json tasks = after.client()->invoke("larkwell_list_tasks").body;
  ASSERT_EQ(tasks.size(), 1u) << tasks.dump();
  EXPECT_EQ(tasks[0]["title"], kSelectedText);
}

}  // namespace
}  // namespace larkwell
