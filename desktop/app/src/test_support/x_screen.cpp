#include "test_support/x_screen.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "recognition/clipboard_attachments.h"

namespace larkwell::test {
namespace {

struct Connections {
  std::mutex mutex;
  std::vector<Display*> ours;
  XErrorHandler before = nullptr;
};
Connections connections;

int spare_vanished_windows(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(connections.mutex);
    const auto& ours = connections.ours;
    const bool vanished = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (vanished && std::find(ours.begin(), ours.end(), display) != ours.end()) return 0;
  }
  return connections.before ? connections.before(display, error) : 0;
}

}  // namespace

TestConnection::TestConnection(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
  if (!display_) return;
  static std::once_flag once;
  std::call_once(once, [] { connections.before = XSetErrorHandler(spare_vanished_windows); });
  std::lock_guard lock(connections.mutex);
  connections.ours.push_back(display_);
}

TestConnection::~TestConnection() {
  if (!display_) return;
  {
    std::lock_guard lock(connections.mutex);
    auto& ours = connections.ours;
    ours.erase(std::remove(ours.begin(), ours.end(), display_), ours.end());
  }
  XCloseDisplay(display_);
}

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
