// Arbitrary bytes as a picture another program put on the clipboard (image/png or image/bmp), read
// as a paste reads it: nothing may crash, and a picture comes back with pixels only within bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/clipboard_targets.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace larkwell::platform;
  const auto read = decode_clipboard_pixels(std::string_view(reinterpret_cast<const char*>(data), size));
  if (read.outcome != ClipboardOutcome::value) return 0;
  const Image& image = read.value;
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  // Pixels are left out exactly when the picture is too large to decode.
  const bool within = pixels > 0 && pixels <= kMaxClipboardPicturePixels;
  check(within ? image.rgba.size() == pixels * 4 : image.rgba.empty());
  return 0;
}
