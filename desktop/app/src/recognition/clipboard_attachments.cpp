#include "recognition/clipboard_attachments.h"

#include <png.h>
#include <stb_image.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <variant>

#include "attachments/files.h"
#include "base/picture_bounds.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "local/storage.h"
#include "recognition/clipboard_capture.h"

namespace larkwell {

namespace {

std::uint32_t le16(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

bool has_stb_signature(std::string_view b) {
  return has_png_signature(b) || b.starts_with("\xff\xd8\xff") || b.starts_with("BM") ||
         b.starts_with("GIF87a") || b.starts_with("GIF89a");
}

bool is_webp(std::string_view b) {
  return b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP";
}

Result<DecodedImage> decode_with_stb(std::string_view bytes) {
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!png_chunks_fit(bytes) || !bmp_pixels_fit(bytes) ||
      !stbi_info_from_memory(data, size, &width, &height, &channels))
    return fail(std::string(kImageDecodeFailed));
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(std::max(width, 0));
  image.height = static_cast<std::uint32_t>(std::max(height, 0));
  if (!within_picture_limits(image.width, image.height)) return image;
  const bool wide = stbi_is_16_bit_from_memory(data, size) != 0;
  void* pixels = wide
                     ? static_cast<void*>(stbi_load_16_from_memory(data, size, &width, &height, &channels, 0))
                     : static_cast<void*>(stbi_load_from_memory(data, size, &width, &height, &channels, 0));
  if (!pixels) return fail(std::string(kImageDecodeFailed));
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.channels = channels;
  image.depth = wide ? 16 : 8;
  const std::size_t count = std::size_t(width) * std::size_t(height) * std::size_t(channels) * (wide ? 2 : 1);
  try {
    image.samples.assign(static_cast<std::uint8_t*>(pixels), static_cast<std::uint8_t*>(pixels) + count);
  } catch (...) {
    stbi_image_free(pixels);
    throw;
  }
  stbi_image_free(pixels);
  return image;
}

Result<DecodedImage> decode_webp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
    return fail(std::string(kImageDecodeFailed));
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(std::max(features.width, 0));
  image.height = static_cast<std::uint32_t>(std::max(features.height, 0));
  if (!within_picture_limits(image.width, image.height)) return image;
  int width = 0, height = 0;
  std::uint8_t* pixels = features.has_alpha ? WebPDecodeRGBA(data, bytes.size(), &width, &height)
                                            : WebPDecodeRGB(data, bytes.size(), &width, &height);
  if (!pixels) return fail(std::string(kImageDecodeFailed));
  image.channels = features.has_alpha ? 4 : 3;
  const std::size_t count = std::size_t(width) * std::size_t(height) * std::size_t(image.channels);
  try {
    image.samples.assign(pixels, pixels + count);
  } catch (...) {
    WebPFree(pixels);
    throw;
  }
  WebPFree(pixels);
  return image;
}

// A bitmap without file header: the file header that the BMP decoder needs, put in front.
std::optional<std::string> bmp_file_from_dib(std::string_view dib) {
  if (dib.size() < 12) return std::nullopt;
  const std::uint32_t header = le32(dib, 0);
  std::uint64_t palette_entries = 0;
  std::uint64_t entry_size = 4;
  std::uint64_t masks = 0;
  if (header == 12) {
    const std::uint32_t bits = le16(dib, 10);
    if (bits <= 8) palette_entries = 1u << bits;
    entry_size = 3;
  } else if (header == 40 || header == 52 || header == 56 || header == 64 || header == 108 || header == 124) {
    if (dib.size() < 40) return std::nullopt;
    const std::uint32_t bits = le16(dib, 14);
    const std::uint32_t compression = le32(dib, 16);
    const std::uint32_t used = le32(dib, 32);
    palette_entries = used ? used : (bits <= 8 ? (1u << bits) : 0);
    if (header == 40 && compression == 3) masks = 12;  // BI_BITFIELDS
    if (header == 40 && compression == 6) masks = 16;  // BI_ALPHABITFIELDS
  } else {
    return std::nullopt;
  }
  const std::uint64_t offset = 14 + header + masks + palette_entries * entry_size;
  if (offset > 14 + dib.size() || 14 + dib.size() > UINT32_MAX) return std::nullopt;
  std::string file = "BM";
  put_le32(file, static_cast<std::uint32_t>(14 + dib.size()));
  put_le32(file, 0);
  put_le32(file, static_cast<std::uint32_t>(offset));
  file.append(dib);
  return file;
}

// ---- PNG writing

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

void write_to_string(png_structp png, png_bytep data, png_size_t count) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  try {
    out->append(reinterpret_cast<const char*>(data), count);
  } catch (...) {
    png_error(png, "out of memory");
  }
}

void flush_nothing(png_structp) {}

[[noreturn]] void on_write_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_write_warning(png_structp, png_const_charp) {}

struct PngShape {
  std::uint32_t width;
  std::uint32_t height;
  int color_type;
  int depth;
  int compression;
};

// Keeps no automatic object across setjmp.
bool write_png(PngWriter& writer, std::string* out, const PngShape& shape, png_bytepp rows) {
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_set_write_fn(writer.png, out, write_to_string, flush_nothing);
  png_set_compression_level(writer.png, shape.compression);
  png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(writer.png, writer.info, shape.width, shape.height, shape.depth, shape.color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png, writer.info);
  if (shape.depth == 16 && std::endian::native == std::endian::little) png_set_swap(writer.png);
  png_write_image(writer.png, rows);
  png_write_end(writer.png, nullptr);
  return true;
}

std::optional<std::string> encode_png(const PngShape& shape, int channels, const std::uint8_t* samples) {
  const std::size_t row_bytes =
      std::size_t(shape.width) * std::size_t(channels) * std::size_t(shape.depth / 8);
  std::vector<png_bytep> rows(shape.height);
  for (std::uint32_t y = 0; y < shape.height; ++y)
    rows[y] = const_cast<png_bytep>(samples + std::size_t(y) * row_bytes);
  PngWriter writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_write_error, on_write_warning);
  if (!writer.png) throw std::bad_alloc();
  writer.info = png_create_info_struct(writer.png);
  if (!writer.info) throw std::bad_alloc();
  std::string out;
  if (!write_png(writer, &out, shape, rows.data())) return std::nullopt;
  return out;
}

int color_type_for(int channels) {
  switch (channels) {
    case 1:
      return PNG_COLOR_TYPE_GRAY;
    case 2:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3:
      return PNG_COLOR_TYPE_RGB;
    default:
      return PNG_COLOR_TYPE_RGBA;
  }
}

// Runs `body(root)` under the store lock; a broken lock answers `unavailable`.
template <class Body>
auto with_attachment_root(platform::App& app, std::string_view unavailable, Body&& body)
    -> decltype(body(std::declval<const AttachmentRoot&>())) {
  using R = decltype(body(std::declval<const AttachmentRoot&>()));
  return with_storage(app, unavailable, [&](OpenStorage& open) -> R {
    LARKWELL_TRY(AttachmentRoot root, require_attachment_root(open));
    return body(root);
  });
}

}  // namespace

bool within_picture_limits(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width * height <= kMaxCapturePixels;
}

Result<DecodedImage> decode_clipboard_image(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxDecodedImageBytes) return fail(std::string(kImageDecodeFailed));
  if (is_webp(bytes)) return decode_webp(bytes);
  if (has_stb_signature(bytes)) {
    auto decoded = decode_with_stb(bytes);
    if (decoded.ok()) return decoded;
  }
  if (auto file = bmp_file_from_dib(bytes)) {
    auto decoded = decode_with_stb(*file);
    if (decoded.ok()) return decoded;
  }
  return fail(std::string(kImageDecodeFailed));
}

Result<std::string> transcode_image_to_png(std::string_view bytes) {
  LARKWELL_TRY(DecodedImage image, decode_clipboard_image(bytes));
  if (!within_picture_limits(image.width, image.height)) return fail(std::string(kPictureTooLarge));
  auto png = encode_decoded_image_as_png(image);
  if (!png) return fail(std::string(kImageTranscodeFailed));
  return std::move(*png);
}

std::optional<std::string> encode_decoded_image_as_png(const DecodedImage& image) {
  const std::size_t expected =
      std::size_t(image.width) * image.height * std::size_t(image.channels) * (image.depth / 8);
  if (image.width == 0 || image.height == 0 || image.samples.size() != expected) return std::nullopt;
  const PngShape shape{image.width, image.height, color_type_for(image.channels), image.depth,
                       Z_DEFAULT_COMPRESSION};
  return encode_png(shape, image.channels, image.samples.data());
}

Result<std::string> encode_pixels_as_png(std::uint32_t width, std::uint32_t height, std::string_view rgba,
                                         PngCompression compression) {
  if (width == 0 || height == 0 || std::uint64_t(width) * height * 4 != rgba.size()) {
    return fail(std::string(kPixelsEncodeFailed));
  }
  const PngShape shape{width, height, PNG_COLOR_TYPE_RGBA, 8,
                       compression == PngCompression::smallest ? Z_BEST_COMPRESSION : Z_BEST_SPEED};
  auto png = encode_png(shape, 4, reinterpret_cast<const std::uint8_t*>(rgba.data()));
  if (!png) return fail(std::string(kPixelsEncodeFailed));
  return std::move(*png);
}

Result<std::string> store_capture_png(platform::App& app, std::string_view png) {
  return with_attachment_root(app, kPictureStoreUnavailable,
                              [&](const AttachmentRoot& root) { return save_png_attachment(root, png); });
}

Result<std::pair<std::string, bool>> store_capture_attachment(platform::App& app, std::string_view bytes,
                                                              std::string_view name) {
  auto png = transcode_image_to_png(bytes);
  if (png.ok()) {
    LARKWELL_TRY(std::string id,
                 with_attachment_root(app, kPictureStoreUnavailable, [&](const AttachmentRoot& root) {
                   return import_png_attachment(root, *png, name);
                 }));
    return std::make_pair(std::move(id), true);
  }
  LARKWELL_TRY(std::string id,
               with_attachment_root(app, kAttachmentStoreUnavailable, [&](const AttachmentRoot& root) {
                 return save_named_attachment(root, bytes, name);
               }));
  return std::make_pair(std::move(id), false);
}

Result<std::string> store_clipboard_text(platform::App& app, std::string_view text) {
  if (text.size() > kMaxClipboardAttachmentBytes) return fail(std::string(kClipboardTextTooLarge));
  return with_attachment_root(app, kAttachmentStoreUnavailable, [&](const AttachmentRoot& root) {
    return save_named_attachment(root, text, kClipboardTextName);
  });
}

void larkwell_save_clipboard_attachment(platform::InvokeRequest& request) {
  run_command_job(request, [](platform::InvokeRequest& r) {
    Result<ClipboardCapture> saved = fail(std::string(kClipboardReadIncomplete));
    try {
      ClipboardCapture capture = capture_clipboard(*r.app, true, false);
      if (!capture.attachment_ids.empty() || !capture.notice)
        saved = std::move(capture);
      else
        saved = fail(std::move(*capture.notice));
    } catch (...) {
    }
    // What was refused beside stored attachments is told with their ids, not dropped: {ids, notice}
    // rather than the bare ids, so that the user learns what was left out.
    answer(r, saved, [](const ClipboardCapture& capture) {
      return platform::Json{
          {"ids", capture.attachment_ids},
          {"notice", capture.notice ? platform::Json(*capture.notice) : platform::Json(nullptr)}};
    });
  });
}

}  // namespace larkwell
