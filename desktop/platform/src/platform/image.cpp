#include "platform/image.h"

#include <stb_image.h>

#include <climits>
#include <string>

#include "base/picture_bounds.h"

namespace larkwell::platform {

Result<Image> decode_png(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail("image too large");
  if (!has_png_signature(bytes)) return fail("not a PNG image");
  if (!png_chunks_fit(bytes)) return fail("invalid PNG image: a chunk runs past the end");
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                            &width, &height, &channels, 4);
  if (!pixels) return fail(std::string("invalid PNG image: ") + stbi_failure_reason());
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace larkwell::platform
