#pragma once
// The program's own pictures, carried inside it: the application logo (512 x 512) for the main
// window and the tray icon (32 x 32).

#include <string_view>

#include "platform/image.h"

namespace larkwell {

std::string_view app_logo_png();
std::string_view tray_icon_png();

// The decoded logo; the bytes are fixed, so a failure is a defect of the build and stops the
// process with "embedded app logo must be a valid PNG".
platform::Image load_app_logo();
// Likewise, "embedded tray logo must be a valid PNG".
platform::Image load_tray_icon();

}  // namespace larkwell
