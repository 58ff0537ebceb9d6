// Traps on two threads at once, as the hot keys and the desktop input run: every error of a trapped
// connection stays with its trap, and the handler in place before (GTK's, in the program) gets
// none of them and is in place again afterwards.

#include "platform/linux/x_error_trap.h"

#include <gtest/gtest.h>

#include "platform/linux/x11_headers.h"

#include <atomic>
#include <thread>
#include <vector>

#include "platform/linux/test_support/processes.h"

namespace larkwell::platform::linux_desktop {
namespace {

std::atomic<int> errors_seen_by_the_first_handler{0};

int first_handler(Display*, XErrorEvent*) {
  errors_seen_by_the_first_handler.fetch_add(1);
  return 0;
}

// A request that fails: a property of a window that does not exist.
void failing_request(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, 0x1fffffff, XA_PRIMARY, 0, 1, False, AnyPropertyType, &type, &format, &count,
                     &after, &data);
  if (data) XFree(data);
}

TEST(XErrorTrap, TrapsOnTwoThreadsKeepTheirErrorsAndPutTheFirstHandlerBack) {
  testing::TestDisplay x;
  const XErrorHandler before = XSetErrorHandler(first_handler);
  std::atomic<int> missed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      Display* display = XOpenDisplay(x.name().c_str());
      ASSERT_NE(display, nullptr);
      for (int round = 0; round < 300; ++round) {
        XErrorTrap trap(display);
        failing_request(display);
        if (trap.first_error() == 0) missed.fetch_add(1);
      }
      XCloseDisplay(display);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(missed.load(), 0);
  EXPECT_EQ(errors_seen_by_the_first_handler.load(), 0);
  EXPECT_EQ(XSetErrorHandler(before), first_handler);
}

}  // namespace
}  // namespace larkwell::platform::linux_desktop
