#include "feedback/screenshots.h"

#include "base/base64.h"
#include "platform/image.h"
#include "recognition/clipboard_attachments.h"

namespace larkwell {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

std::uint32_t big_endian_at(std::string_view bytes, std::size_t offset) {
  return (std::uint32_t(std::uint8_t(bytes[offset])) << 24) |
         (std::uint32_t(std::uint8_t(bytes[offset + 1])) << 16) |
         (std::uint32_t(std::uint8_t(bytes[offset + 2])) << 8) |
         std::uint32_t(std::uint8_t(bytes[offset + 3]));
}

Error unreadable() { return fail(std::string(kScreenshotUnreadable)); }

}  // namespace

Result<std::string> validate_feedback_screenshot(std::string_view base64) {
  if (base64.size() > kLongestScreenshotBase64) return fail(std::string(kScreenshotTooLarge));
  std::optional<std::string> file = decode_base64(base64);
  if (!file) return unreadable();
  // The decoder takes only the canonical form; encoding back proves it byte for byte.
  if (file->size() < 33 || file->size() > kLargestScreenshotBytes || !file->starts_with(kPngSignature) ||
      file->compare(12, 4, "IHDR") != 0 || encode_base64(*file) != base64) {
    return unreadable();
  }
  const std::uint32_t width = big_endian_at(*file, 16);
  const std::uint32_t height = big_endian_at(*file, 20);
  if (width < 1 || height < 1 || width > kLongestScreenshotSide || height > kLongestScreenshotSide ||
      std::uint64_t(width) * height > kMostScreenshotPixels) {
    return fail(std::string(kScreenshotTooBig));
  }
  Result<platform::Image> image = platform::decode_png(*file);
  if (!image.ok() || image->width != width || image->height != height) return unreadable();
  Result<std::string> png = encode_pixels_as_png(
      width, height, std::string_view(reinterpret_cast<const char*>(image->rgba.data()), image->rgba.size()),
      PngCompression::smallest);
  if (!png.ok()) return unreadable();
  if (png->size() > kLargestScreenshotBytes) return fail(std::string(kScreenshotTooLarge));
  return encode_base64(*png);
}

}  // namespace larkwell
