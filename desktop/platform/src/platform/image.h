#pragma once
// An RGBA picture (4 bytes a pixel, rows top to bottom) for window and tray icons.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace larkwell::platform {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes PNG bytes into RGBA; a failure carries the decoder's reason.
Result<Image> decode_png(std::string_view bytes);

}  // namespace larkwell::platform
