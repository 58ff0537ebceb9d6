#include "tesselcore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/linux/test_support/processes.h"

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

std::uint32_t u32(const std::uint8_t* b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24));
}

struct Diagnostics {
  std::uint8_t bytes[64] = {};
  Diagnostics() { EXPECT_EQ(lab_get_diagnostics(bytes), 1); }
  std::uint32_t stage() const { return u32(bytes, 16); }
  std::uint32_t status() const { return u32(bytes, 20); }
  std::int32_t result() const { return static_cast<std::int32_t>(u32(bytes, 24)); }
  std::uint32_t generation() const { return u32(bytes, 0); }
};

// Each case runs on a thread of its own: the component's state is per thread.
template <class F>
void on_new_thread(F f) {
  std::thread(f).join();
}

TEST(Tesselcore, CallsWithoutAnEngine) {
  EXPECT_EQ(lab_gesture_abi_version(), 1);
  on_new_thread([] {
    std::uint8_t ownership[200];
    std::fill(std::begin(ownership), std::end(ownership), 0xAA);
    EXPECT_EQ(lab_get_ownership_diagnostics(ownership), 1);
    for (std::size_t i = 0; i < 200; ++i) {
      if (i == 8) {
        EXPECT_EQ(u32(ownership, 8), 1u);
      } else if (i == 12) {
        EXPECT_EQ(u32(ownership, 12), 200u);
      } else if (i < 8 || i >= 16) {
        EXPECT_EQ(ownership[i], 0) << i;
      }
    }
    EXPECT_EQ(lab_get_diagnostics(nullptr), -1);
    EXPECT_EQ(lab_capture(1, 9, nullptr), -1);
    EXPECT_EQ(Diagnostics().status(), 3u);
    std::vector<std::uint8_t> block(32808, 0xFF);
    EXPECT_EQ(lab_capture_gesture(1, 9, 0, 0, 5, 5, 2, 2, block.data()), -1);
    Diagnostics after;
    EXPECT_EQ(after.status(), 2u);
    EXPECT_EQ(after.generation(), 9u);
    EXPECT_EQ(block[0], 9);
    for (std::size_t i = 8; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;
  });
}

TEST(Tesselcore, AnEngineAndTheGeneration) {
  static larkwell::platform::testing::TestDisplay display(true);
  setenv("DISPLAY", display.name().c_str(), 1);
  on_new_thread([] {
    ASSERT_EQ(lab_initialize(), 1);
    Diagnostics ready;
    EXPECT_EQ(ready.stage(), 1u);
    EXPECT_EQ(ready.status(), 1u);
    EXPECT_EQ(ready.result(), 1);
    EXPECT_EQ(ready.generation(), 0u);
    EXPECT_EQ(lab_initialize(), 1);  // again: the engine is kept

    std::vector<std::uint8_t> block(32808);
    EXPECT_EQ(lab_capture(0, 1, block.data()), -2);  // no window
    EXPECT_EQ(Diagnostics().status(), 4u);

    lab_set_generation(5);
    lab_set_generation(3);  // never lowered
    EXPECT_EQ(lab_capture(0, 3, block.data()), -2);
    EXPECT_EQ(Diagnostics().status(), 5u);
    EXPECT_EQ(lab_capture(0, 5, block.data()), -2);
    EXPECT_EQ(Diagnostics().status(), 4u);  // the current generation runs on, to the missing window

    lab_shutdown();
    Diagnostics down;
    EXPECT_EQ(down.stage(), 7u);
    EXPECT_EQ(down.status(), 13u);
    EXPECT_EQ(down.result(), 0);
    EXPECT_EQ(lab_capture(0, 5, block.data()), -1);
  });
}

// A window of this process that owns the PRIMARY selection and hands out `text` as UTF8_STRING.
class SelectionOwner {
 public:
  explicit SelectionOwner(std::string text) : text_(std::move(text)) {
    // A server that has just started may still be setting up its listening socket.
    for (int i = 0; i < 2000 && !display_; ++i) {
      display_ = XOpenDisplay(nullptr);
      if (!display_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!display_) throw std::runtime_error("no X display");
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 20, 20, 400, 300, 0, 0, 0);
    XMapRaised(display_, window_);
    XSync(display_, False);
    XWarpPointer(display_, None, root, 0, 0, 0, 0, 100, 100);
    XSetSelectionOwner(display_, XA_PRIMARY, window_, CurrentTime);
    XSync(display_, False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    thread_ = std::thread([this] { serve(); });
  }
  ~SelectionOwner() {
    std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    XCloseDisplay(display_);
    ::close(stop_);
  }
  std::uint64_t window() const { return window_; }

 private:
  void serve() {
    for (;;) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type != SelectionRequest) continue;
        XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.requestor = r.requestor;
        answer.selection = r.selection;
        answer.target = r.target;
        answer.time = r.time;
        answer.property = None;
        if (r.target == utf8_) {
          XChangeProperty(display_, r.requestor, r.property, utf8_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data()),
                          static_cast<int>(text_.size()));
          answer.property = r.property;
        }
        XSendEvent(display_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&answer));
        XFlush(display_);
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_, POLLIN, 0}};
      ::poll(fds, 2, -1);
      if (fds[1].revents) return;
    }
  }

  std::string text_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Atom utf8_ = 0;
  int stop_ = ::eventfd(0, EFD_CLOEXEC);
  std::thread thread_;
};

std::u16string block_text(const std::vector<std::uint8_t>& block) {
  std::u16string text;
  const std::uint32_t n = u32(block.data(), 32);
  for (std::uint32_t i = 0; i < n; ++i)
    text += static_cast<char16_t>(block[36 + 2 * i] | (block[37 + 2 * i] << 8));
  return text;
}

TEST(Tesselcore, TheTargetsOwnSelection) {
  static larkwell::platform::testing::TestDisplay display(true);
  setenv("DISPLAY", display.name().c_str(), 1);
  struct Case {
    std::string text;
    std::u16string expected;
  };
  std::string long_text(16383, 'a');
  long_text += "\xF0\x9F\x98\x80";  // a pair whose first half would be the last unit kept
  long_text += std::string(4000, 'b');
  const Case cases[] = {
      {"今天下午\n三点", u"今天下午\n三点"},
      {long_text, std::u16string(16383, u'a')},
      {"a\xFFz", u"a\uFFFDz"},
  };
  for (const Case& c : cases) {
    SelectionOwner owner(c.text);
    on_new_thread([&] {
      ASSERT_EQ(lab_initialize(), 1);
      std::vector<std::uint8_t> block(32808);
      lab_set_generation(100);
      EXPECT_EQ(lab_capture_gesture(owner.window(), 100, 30, 30, 90, 30, 2, 2, block.data()), 1);
      Diagnostics after;
      EXPECT_EQ(after.status(), 9u);
      EXPECT_EQ(after.stage(), 6u);
      EXPECT_EQ(u32(block.data(), 8), 2u);   // the PRIMARY selection
      EXPECT_EQ(u32(block.data(), 12), 0u);  // no rectangle of its own
      EXPECT_EQ(block_text(block), c.expected);
      lab_shutdown();
    });
  }
}

}  // namespace
