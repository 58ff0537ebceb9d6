// The desktop's input on a real X server: the window in front and its program as a window manager
// names them, the copy keystroke as the focused window receives it, the keyboard's state and
// letting go of a key, and the primary selection of the target's process.

#include "platform/linux/desktop_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/x11_headers.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/test_support/scoped_env.h"
#include "platform/linux/test_support/processes.h"

namespace larkwell::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct KeyEvent {
  int type;  // KeyPress or KeyRelease
  KeySym keysym;
  unsigned int modifiers;
  bool operator==(const KeyEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyEvent& e) {
  return out << (e.type == KeyPress ? "press " : "release ") << XKeysymToString(e.keysym) << " state "
             << e.modifiers;
}

// Another program on the test's X server: one top-level window that records the keys it receives,
// its properties set as a program sets them, and the test's hand on the keyboard.
class XProgram {
 public:
  explicit XProgram(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent mapped;
    XWindowEvent(display_, window_, StructureNotifyMask, &mapped);
    while (mapped.type != MapNotify) XWindowEvent(display_, window_, StructureNotifyMask, &mapped);
  }
  ~XProgram() { XCloseDisplay(display_); }
  XProgram(const XProgram&) = delete;
  XProgram& operator=(const XProgram&) = delete;

  Display* display() const { return display_; }
  ::Window window() const { return window_; }

  void set_text(const char* property, const char* type, const std::string& value) {
    XChangeProperty(display_, window_, XInternAtom(display_, property, False),
                    XInternAtom(display_, type, False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
    XSync(display_, False);
  }
  void set_pid(long pid) {
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XSync(display_, False);
  }

  // As a window manager does when the user brings a window to the front (the test server runs
  // none): `_NET_ACTIVE_WINDOW` on the root window names it (0: no window), and it gets the focus.
  void name_in_front(::Window w) {
    const long id = static_cast<long>(w);
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(display_, False);
  }
  void bring_to_front(::Window w) {
    name_in_front(w);
    XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  void clear_front() {
    XDeleteProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_ACTIVE_WINDOW", False));
    XSync(display_, False);
  }

  void key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }

  // The keys the window has received so far.
  std::vector<KeyEvent> keys() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      keys_.push_back({event.type, XLookupKeysym(&event.xkey, 0), event.xkey.state});
    }
    return keys_;
  }

  // Owns the primary selection with `text`, then starts the reader and answers the requests for
  // it until the reader is done. A reader started first could find the selection owned by nobody.
  template <class Start>
  auto serve_primary(const std::string& text, Start start) {
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    XSetSelectionOwner(display_, XA_PRIMARY, window_, CurrentTime);
    XSync(display_, False);
    auto done = start();
    while (done.wait_for(5ms) != std::future_status::ready) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress || event.type == KeyRelease) {
          keys_.push_back({event.type, XLookupKeysym(&event.xkey, 0), event.xkey.state});
          continue;
        }
        if (event.type != SelectionRequest) continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == utf8) {
          XChangeProperty(display_, request.requestor, request.property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
          reply.xselection.property = request.property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
      }
    }
    return done.get();
  }

 private:
  Display* display_;
  ::Window window_ = 0;
  std::vector<KeyEvent> keys_;
};

class X11DesktopInputTest : public ::testing::Test {
 protected:
  testing::TestDisplay x;
  larkwell::testing::ScopedEnv display_env{"DISPLAY", x.name()};
  std::unique_ptr<DesktopInput> input = make_x11_desktop_input();
  XProgram program{x.name()};
};

TEST_F(X11DesktopInputTest, NamesTheWindowInFrontAndItsProgram) {
  const std::string own_program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  XProgram editor(x.name());
  editor.set_text("_NET_WM_NAME", "UTF8_STRING", "报价单.txt — 编辑器");
  editor.set_text("WM_NAME", "STRING", "plain title");
  editor.set_text("WM_CLASS", "STRING", std::string("gedit\0Gedit\0", 12));
  editor.set_pid(::getpid());
  XProgram old_style(x.name());
  old_style.set_text("WM_NAME", "STRING", "xcalc");
  old_style.set_text("WM_CLASS", "STRING", std::string("xcalc\0", 6));
  ::Window gone = 0;
  {
    XProgram closed(x.name());
    closed.set_pid(::getpid());
    gone = closed.window();
  }
  // Takes the closed client's number, without a window of that id.
  std::unique_ptr<Display, int (*)(Display*)> successor(XOpenDisplay(x.name().c_str()), XCloseDisplay);

  struct Case {
    const char* name;
    ::Window front;
    std::optional<ForegroundWindow> want;
  };
  const Case cases[] = {
      {"a program's window with every property", editor.window(),
       ForegroundWindow{editor.window(), ::getpid(), "报价单.txt — 编辑器", own_program, "Gedit"}},
      // Its process is the one the server knows for the client that made the window.
      {"the old title property, an instance name alone and no process named", old_style.window(),
       ForegroundWindow{old_style.window(), ::getpid(), "xcalc", own_program, ""}},
      // A window manager may name a window that has just closed: no program (the server may give
      // the closed client's number to the next one), and no X error.
      {"a window that is gone", gone, ForegroundWindow{gone, 0, "", "", ""}},
      {"no window", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    program.name_in_front(c.front);
    auto front = input->foreground();
    ASSERT_EQ(front.has_value(), c.want.has_value()) << c.name;
    if (!front) continue;
    EXPECT_EQ(front->window, c.want->window) << c.name;
    EXPECT_EQ(front->pid, c.want->pid) << c.name;
    EXPECT_EQ(front->title, c.want->title) << c.name;
    EXPECT_EQ(front->app, c.want->app) << c.name;
    EXPECT_EQ(front->window_class, c.want->window_class) << c.name;
  }
  program.clear_front();
  EXPECT_FALSE(input->foreground()) << "without a window manager's word there is no window in front";
}

TEST_F(X11DesktopInputTest, TypesCtrlCIntoTheFocusedWindow) {
  program.bring_to_front(program.window());
  ASSERT_EQ(input->type_copy_keystroke(), 4);
  const std::vector<KeyEvent> want = {{KeyPress, XK_Control_L, 0},
                                      {KeyPress, XK_c, ControlMask},
                                      {KeyRelease, XK_c, ControlMask},
                                      {KeyRelease, XK_Control_L, ControlMask}};
  ASSERT_TRUE(wait_until([&] { return program.keys().size() >= want.size(); }));
  EXPECT_EQ(program.keys(), want);
  EXPECT_FALSE(input->keys_down({XK_Control_L, XK_c})) << "the keystroke leaves no key down";
}

TEST_F(X11DesktopInputTest, TellsTheKeysHeldDownAndLetsGoOfOne) {
  program.bring_to_front(program.window());
  for (std::uint32_t key :
       {XK_Control_L, XK_Control_R, XK_Shift_L, XK_Alt_L, XK_Super_L, XK_q, XK_c, XK_F5}) {
    SCOPED_TRACE(XKeysymToString(key));
    ASSERT_NE(XKeysymToKeycode(program.display(), key), 0) << "the test server's keyboard has the key";
    const std::size_t before = program.keys().size();
    EXPECT_FALSE(input->keys_down({key}));
    program.key(key, true);
    EXPECT_TRUE(input->keys_down({key}));
    EXPECT_TRUE(input->keys_down({XK_Escape, key})) << "any of the keys";
    EXPECT_FALSE(input->keys_down({XK_Escape}));
    EXPECT_TRUE(input->release_key(key));
    EXPECT_FALSE(input->keys_down({key}));
    // The window saw the key go down and come up again.
    ASSERT_TRUE(wait_until([&] { return program.keys().size() >= before + 2; }));
    const auto seen = program.keys();
    ASSERT_EQ(seen.size(), before + 2);
    EXPECT_EQ(seen[before].type, KeyPress);
    EXPECT_EQ(seen[before].keysym, key);
    EXPECT_EQ(seen[before + 1].type, KeyRelease);
    EXPECT_EQ(seen[before + 1].keysym, key);
  }
  // A key that is up stays up; one that is not on the keyboard is never down and cannot be let go.
  EXPECT_TRUE(input->release_key(XK_q));
  const std::uint32_t absent = XK_braille_dot_1;
  ASSERT_EQ(XKeysymToKeycode(program.display(), absent), 0) << "the test server's keyboard lacks the key";
  EXPECT_FALSE(input->keys_down({absent}));
  EXPECT_FALSE(input->release_key(absent));
}

TEST_F(X11DesktopInputTest, ReadsThePrimarySelectionOfTheTargetsProcessOnly) {
  const std::string text = "请明天下午三点前把报价单发给王总";
  const ForegroundWindow own{program.window(), ::getpid(), "", "", ""};
  auto read = [&](ForegroundWindow target) {
    return program.serve_primary(text, [&, target] {
      return std::async(std::launch::async, [&, target] { return input->selected_text(target); });
    });
  };
  EXPECT_EQ(read(own), text);
  // The selection of this process is not that of another one, nor of none.
  EXPECT_EQ(read(ForegroundWindow{program.window(), ::getpid() + 1, "", "", ""}), std::nullopt);
  EXPECT_EQ(read(ForegroundWindow{program.window(), 0, "", "", ""}), std::nullopt);
  // Nobody owns it: nothing, at once.
  XSetSelectionOwner(program.display(), XA_PRIMARY, None, CurrentTime);
  XSync(program.display(), False);
  EXPECT_EQ(input->selected_text(own), std::nullopt);
}

}  // namespace
}  // namespace larkwell::platform::linux_desktop
