#include "shell/embedded_images.h"

#include <cstdlib>

#include "base/log.h"

namespace larkwell {
namespace {

platform::Image decode_or_stop(std::string_view bytes, const char* message) {
  auto image = platform::decode_png(bytes);
  if (!image) {
    log_error(message);
    std::abort();
  }
  return std::move(image).value();
}

}  // namespace

platform::Image load_app_logo() {
  return decode_or_stop(app_logo_png(), "embedded app logo must be a valid PNG");
}

platform::Image load_tray_icon() {
  return decode_or_stop(tray_icon_png(), "embedded tray logo must be a valid PNG");
}

}  // namespace larkwell
