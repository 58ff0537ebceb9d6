#include "test_support/x_screen.h"

#include <cstdlib>
#include <fstream>

#include "recognition/clipboard_attachments.h"

namespace larkwell::test {

bool save_screenshot(Screen& screen, const ScreenRect& r, const std::string& name) {
  auto pixels = screen.pixels(r);
  if (pixels.empty()) return false;
  std::string rgba;
  rgba.reserve(pixels.size() * 4);
  for (std::uint32_t p : pixels) {
    rgba.push_back(static_cast<char>(p >> 16));
    rgba.push_back(static_cast<char>(p >> 8));
    rgba.push_back(static_cast<char>(p));
    rgba.push_back(static_cast<char>(0xff));
  }
  auto png =
      encode_pixels_as_png(static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height), rgba);
  if (!png.ok()) return false;
  const char* build = std::getenv("LARKWELL_BUILD_DIR");
  const std::filesystem::path folder = std::filesystem::path(build ? build : ".") / "e2e-artifacts";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::ofstream out(folder / name, std::ios::binary);
  out << *png;
  return static_cast<bool>(out);
}

}  // namespace larkwell::test
