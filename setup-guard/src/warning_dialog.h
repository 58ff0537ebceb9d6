#pragma once
// The guard's only user interface: a warning that waits until the user closes it.

#include <string>

namespace larkwell::guard {

// A GTK message box when a display can be opened; otherwise the title and text on standard error.
void show_warning(const std::string& text);

}  // namespace larkwell::guard
