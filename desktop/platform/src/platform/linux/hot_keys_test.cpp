#include "platform/linux/hot_keys.h"

#include <gtest/gtest.h>

#include "platform/linux/x11_headers.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/linux/test_support/processes.h"

namespace larkwell::platform::linux_desktop {
namespace {

using testing::TestDisplay;

TEST(ParseAccelerator, ReadsModifierWordsAndKeyCodeNames) {
  struct Case {
    const char* text;
    bool control, shift, alt, super;
    KeySym keysym;
  } cases[] = {
      {"control+alt+KeyQ", true, false, true, false, XK_q},
      {"super+shift+Digit1", false, true, false, true, XK_1},
      {"control+F13", true, false, false, false, XK_F13},
      {" Ctrl + Shift + k ", true, true, false, false, XK_k},
      {"control+F05", true, false, false, false, XK_F5},
      {"alt+ArrowUp", false, false, true, false, XK_Up},
      {"shift+Space", false, true, false, false, XK_space},
      {"control+Comma", true, false, false, false, XK_comma},
      {"CONTROL+BRACKETLEFT", true, false, false, false, XK_bracketleft},
  };
  for (const Case& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a.ok()) << c.text << ": " << a.message();
    EXPECT_EQ(a->control, c.control) << c.text;
    EXPECT_EQ(a->shift, c.shift) << c.text;
    EXPECT_EQ(a->alt, c.alt) << c.text;
    EXPECT_EQ(a->super, c.super) << c.text;
    EXPECT_EQ(a->keysym, c.keysym) << c.text;
  }
  for (const char* bad : {"", "control+", "control++KeyA", "control+shift", "control+KeyA+KeyB",
                          "control+Foo", "control+F25", "control+right_alt", "control+F0"}) {
    EXPECT_FALSE(parse_accelerator(bad).ok()) << bad;
  }
}

// Another X client and the test's hand on the keyboard.
class XClient {
 public:
  explicit XClient(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~XClient() { XCloseDisplay(display_); }
  Display* display() const { return display_; }
  int keycode(KeySym keysym) const { return XKeysymToKeycode(display_, keysym); }

  // Holds a grab the way another program would; returns the X error it caused (0 for none).
  int grab(KeySym keysym, unsigned int modifiers) {
    static int error;
    error = 0;
    XSync(display_, False);
    auto old = XSetErrorHandler([](Display*, XErrorEvent* e) {
      error = e->error_code;
      return 0;
    });
    XGrabKey(display_, keycode(keysym), modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(old);
    return error;
  }

  void key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(display_, keycode(keysym), down, 0);
    XSync(display_, False);
  }
  void chord(std::initializer_list<KeySym> keys) {
    for (KeySym k : keys) key(k, true);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) key(*it, false);
  }

 private:
  Display* display_;
};

class Received {
 public:
  GlobalHotKeys::Handler handler() {
    return [this](const std::string& shortcut, ShortcutState state) {
      std::lock_guard lock(mutex_);
      seen_.push_back(shortcut + (state == ShortcutState::pressed ? " down" : " up"));
      cv_.notify_all();
    };
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
};

TEST(X11HotKeys, DeliversPressAndReleaseWhateverTheLockKeys) {
  TestDisplay x;
  X11HotKeys keys(x.name());
  Received received;
  keys.set_handler(received.handler());
  ASSERT_TRUE(keys.register_shortcut("control+shift+KeyK").ok());
  EXPECT_TRUE(keys.is_registered("Ctrl+Shift+K"));
  EXPECT_FALSE(keys.is_registered("control+KeyK"));

  XClient hand(x.name());
  hand.chord({XK_Control_L, XK_Shift_L, XK_k});
  EXPECT_EQ(received.wait_for(2),
            (std::vector<std::string>{"control+shift+KeyK down", "control+shift+KeyK up"}));

  // With Num Lock and Caps Lock on, the same chord still reaches the program.
  hand.chord({XK_Num_Lock});
  hand.chord({XK_Caps_Lock});
  hand.chord({XK_Control_L, XK_Shift_L, XK_k});
  EXPECT_EQ(received.wait_for(4).size(), 4u);

  // Without its modifiers the key is not ours, nor after it was unregistered; the press of a
  // second shortcut afterwards shows that nothing else arrived in between.
  hand.chord({XK_Control_L, XK_k});
  ASSERT_TRUE(keys.unregister_shortcut("control+shift+KeyK").ok());
  hand.chord({XK_Control_L, XK_Shift_L, XK_k});
  ASSERT_TRUE(keys.register_shortcut("alt+F9").ok());
  hand.chord({XK_Alt_L, XK_F9});
  auto all = received.wait_for(6);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[4], "alt+F9 down");
  EXPECT_FALSE(keys.is_registered("control+shift+KeyK"));
  EXPECT_FALSE(keys.unregister_shortcut("control+shift+KeyK").ok());
}

TEST(X11HotKeys, RefusesAShortcutThatAnotherClientHolds) {
  TestDisplay x;
  XClient other(x.name());
  // The other program holds Ctrl+Alt+Q plainly, and Ctrl+Shift+F5 only with Num Lock on (Mod2).
  ASSERT_EQ(other.grab(XK_q, ControlMask | Mod1Mask), 0);
  ASSERT_EQ(other.grab(XK_F5, ControlMask | ShiftMask | Mod2Mask), 0);

  X11HotKeys keys(x.name());
  for (const char* taken : {"control+alt+KeyQ", "control+shift+F5"}) {
    Status refused = keys.register_shortcut(taken);
    ASSERT_FALSE(refused.ok()) << taken;
    EXPECT_NE(refused.message().find("already taken by another program"), std::string::npos)
        << refused.message();
    EXPECT_FALSE(keys.is_registered(taken));
  }

  // The refused registration left no half grab behind: a third client can take every variant of it.
  XClient third(x.name());
  EXPECT_EQ(third.grab(XK_F5, ControlMask | ShiftMask), 0);
  EXPECT_EQ(third.grab(XK_F5, ControlMask | ShiftMask | LockMask), 0);

  // A free combination is granted, and released again by unregister_all.
  ASSERT_TRUE(keys.register_shortcut("control+alt+KeyW").ok());
  EXPECT_EQ(third.grab(XK_w, ControlMask | Mod1Mask), BadAccess);
  keys.unregister_all();
  EXPECT_EQ(third.grab(XK_w, ControlMask | Mod1Mask), 0);
}

TEST(X11HotKeys, FailsWithoutADisplay) {
  X11HotKeys keys(":99999");
  Status status = keys.register_shortcut("control+KeyK");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("X display"), std::string::npos);
}

}  // namespace
}  // namespace larkwell::platform::linux_desktop
