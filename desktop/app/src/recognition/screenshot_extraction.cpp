#include "recognition/screenshot_extraction.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "attachments/files.h"
#include "base/base64.h"
#include "base/fs.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "recognition/clipboard_attachments.h"
#include "recognition/clipboard_capture.h"

namespace larkwell {

namespace {

// The five picture formats the program reads; a headerless bitmap, which the clipboard decoder
// also takes, is no stored screenshot.
bool readable_picture(std::string_view bytes) {
  const std::string ext = sniff_image_extension(bytes);
  return ext == "png" || ext == "jpg" || ext == "bmp" || ext == "gif" || ext == "webp";
}

int alpha_channel(int channels) {
  if (channels == 4) return 3;
  if (channels == 2) return 1;
  return STBIR_ALPHA_CHANNEL_NONE;
}

bool reduce(const DecodedImage& image, PictureSize to, DecodedImage& out) {
  out.width = to.width;
  out.height = to.height;
  out.channels = image.channels;
  out.depth = image.depth;
  const std::size_t sample = std::size_t(image.depth / 8);
  out.samples.assign(std::size_t(to.width) * to.height * std::size_t(image.channels) * sample, 0);
  const int in_stride = static_cast<int>(image.width * image.channels * sample);
  const int out_stride = static_cast<int>(to.width * image.channels * sample);
  if (image.depth == 16) {
    return stbir_resize_uint16_generic(
               reinterpret_cast<const stbir_uint16*>(image.samples.data()), int(image.width),
               int(image.height), in_stride, reinterpret_cast<stbir_uint16*>(out.samples.data()),
               int(to.width), int(to.height), out_stride, image.channels, alpha_channel(image.channels), 0,
               STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr) != 0;
  }
  return stbir_resize_uint8_generic(image.samples.data(), int(image.width), int(image.height), in_stride,
                                    out.samples.data(), int(to.width), int(to.height), out_stride,
                                    image.channels, alpha_channel(image.channels), 0, STBIR_EDGE_CLAMP,
                                    STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr) != 0;
}

}  // namespace

PictureSize fit_for_extraction(PictureSize size) {
  if (size.width <= kExtractionPictureSide && size.height <= kExtractionPictureSide) return size;
  const double scale =
      std::min(double(kExtractionPictureSide) / size.width, double(kExtractionPictureSide) / size.height);
  auto side = [&](std::uint32_t length) {
    return static_cast<std::uint32_t>(std::max<long>(1, std::lround(length * scale)));
  };
  return {side(size.width), side(size.height)};
}

Result<std::string> encode_screenshot_for_extraction(const std::filesystem::path& path) {
  Result<std::string> bytes = read_file(path, kMaxClipboardAttachmentBytes);
  if (!bytes.ok()) {
    return fail(std::string(bytes.error().os_errno == EFBIG ? kExtractionPictureTooLarge
                                                            : kExtractionPictureUnreadable));
  }
  if (!readable_picture(*bytes)) return fail(std::string(kExtractionPictureUndecodable));
  // The decoder takes no more than the clipboard's pictures may hold.
  if (bytes->size() > kMaxDecodedImageBytes) return fail(std::string(kExtractionPictureTooLarge));
  // The decoder reads the size first and decodes no pixel of a picture beyond the limit.
  Result<DecodedImage> decoded = decode_clipboard_image(*bytes);
  if (!decoded.ok()) return fail(std::string(kExtractionPictureUndecodable));
  DecodedImage image = std::move(decoded).value();
  if (!within_picture_limits(image.width, image.height)) return fail(std::string(kExtractionPictureTooLarge));
  std::string().swap(*bytes);

  const PictureSize fitted = fit_for_extraction({image.width, image.height});
  if (fitted != PictureSize{image.width, image.height}) {
    DecodedImage reduced;
    if (!reduce(image, fitted, reduced)) return fail(std::string(kExtractionPictureEncodeFailed));
    image = std::move(reduced);
  }
  std::optional<std::string> png = encode_decoded_image_as_png(image);
  if (!png) return fail(std::string(kExtractionPictureEncodeFailed));
  if (png->size() > kExtractionPngLimit) return fail(std::string(kExtractionPictureTooLarge));
  std::string text = encode_base64(*png);
  if (text.size() > kExtractionBase64Limit) return fail(std::string(kExtractionPictureTooLarge));
  return text;
}

Result<std::filesystem::path> locate_screenshot(platform::App& app, std::string_view id) {
  return with_storage(app, kPictureStoreUnavailable, [&](OpenStorage& open) -> Result<std::filesystem::path> {
    LARKWELL_TRY(AttachmentRoot root, require_attachment_root(open));
    return resolve_attachment_path(root, id);
  });
}

Result<std::vector<std::string>> load_screenshot_for_extraction(platform::App& app, std::string_view id) {
  LARKWELL_TRY(std::filesystem::path path, locate_screenshot(app, id));
  LARKWELL_TRY(std::string text, encode_screenshot_for_extraction(path));
  return std::vector<std::string>{std::move(text)};
}

}  // namespace larkwell
