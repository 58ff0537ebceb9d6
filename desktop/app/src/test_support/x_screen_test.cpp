// A test's own X connection survives a window that went away under it, and only that: every other
// error, and every error of another connection, reaches the handler that was in place.

#include "test_support/x_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "base/log.h"
#include "platform/linux/test_support/processes.h"

namespace larkwell::test {
namespace {

int errors_passed_on = 0;
int count_error(Display*, XErrorEvent*) {
  ++errors_passed_on;
  return 0;
}

// The cases, on a server of their own; the number of cases that went otherwise.
int failed_cases() {
  platform::testing::TestDisplay server;
  // The handler in place when the first of the test's connections opens.
  XSetErrorHandler(count_error);
  TestConnection ours(server.name());
  Display* other = XOpenDisplay(server.name().c_str());
  if (!ours.display() || !other) return 1;
  // A window that another client made and ended, as the program ends its windows.
  const ::Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(other, gone);
  XSync(other, False);

  const auto read_name = [gone](Display* display) {
    char* name = nullptr;
    XFetchName(display, gone, &name);
    if (name) XFree(name);
  };
  const auto read_geometry = [gone](Display* display) {
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display, gone, &root, &x, &y, &width, &height, &border, &depth);
  };
  const auto read_bad_atom = [](Display* display) {
    char* name = XGetAtomName(display, static_cast<Atom>(0x1fffffff));
    if (name) XFree(name);
  };
  struct Case {
    const char* what;
    Display* display;
    std::function<void(Display*)> request;
    int passed_on;
  };
  const Case cases[] = {
      {"the test's connection, a vanished window's name (BadWindow)", ours.display(), read_name, 0},
      {"the test's connection, its geometry (BadDrawable)", ours.display(), read_geometry, 0},
      {"the test's connection, an unknown atom (BadAtom)", ours.display(), read_bad_atom, 1},
      {"another connection, a vanished window's name", other, read_name, 1},
  };
  int failed = 0;
  for (const auto& c : cases) {
    errors_passed_on = 0;
    c.request(c.display);
    XSync(c.display, False);
    if (errors_passed_on != c.passed_on) {
      log_warning(std::string(c.what) + ": " + std::to_string(errors_passed_on) +
                  " errors reached the handler before, not " + std::to_string(c.passed_on));
      ++failed;
    }
  }
  XCloseDisplay(other);
  return failed;
}

TEST(TestConnection, SparesOnlyAVanishedWindowOnItsOwnConnection) {
  // In a process of its own: the handler before is the one the first connection of the process
  // finds, which an earlier test of this process would have set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(failed_cases()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace larkwell::test
