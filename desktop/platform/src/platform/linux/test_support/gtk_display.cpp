#include <gtk/gtk.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/linux/test_support/processes.h"

namespace larkwell::platform::testing {

const std::string& gtk_test_display() {
  // Never destroyed: GTK keeps its connection to the end, and the server dies with the process.
  static TestDisplay* display = [] {
    auto* d = new TestDisplay(true);
    ::setenv("DISPLAY", d->name().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    // No settings daemon nor accessibility bus in a test: keep both out of the way.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("GTK does not start on the test display");
    return d;
  }();
  return display->name();
}

}  // namespace larkwell::platform::testing
