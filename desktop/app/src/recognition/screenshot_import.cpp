#include "recognition/screenshot_import.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "attachments/files.h"
#include "base/base64.h"
#include "kit/commands.h"
#include "kit/storage_state.h"

namespace larkwell {

namespace {

constexpr std::string_view kTooLargeMessage = "图片超过 32 MB";
constexpr std::string_view kInvalidMessage = "图片格式无效";
constexpr std::string_view kDimensionsMessage = "截图尺寸过大";
constexpr std::string_view kUnreadableMessage = "图片内容不完整或无法读取";
constexpr std::string_view kStoreUnavailableMessage = "截图存储不可用";
constexpr std::string_view kImportIncompleteMessage = "添加截图未完成";

// What libpng reads from, and what its callbacks learn. It lives in the frame that does not call
// setjmp, so nothing in it is left indeterminate by a long jump.
struct PngReading {
  std::string_view bytes;
  std::size_t at = 0;
  bool zero_dimension = false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int passes = 1;
  std::size_t row_bytes = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
  auto* reading = static_cast<PngReading*>(png_get_io_ptr(png));
  if (count > reading->bytes.size() - reading->at) png_error(png, "read beyond end of data");
  std::memcpy(out, reading->bytes.data() + reading->at, count);
  reading->at += count;
}

[[noreturn]] void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void on_png_warning(png_structp png, png_const_charp message) {
  // libpng refuses a zero width or height as a damaged header and names it only in a warning.
  auto* reading = static_cast<PngReading*>(png_get_error_ptr(png));
  if (std::strcmp(message, "Image width is zero in IHDR") == 0 ||
      std::strcmp(message, "Image height is zero in IHDR") == 0) {
    reading->zero_dimension = true;
  }
}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Each of the two steps below calls setjmp and keeps no automatic object of its own across it.
bool read_png_header(PngReader& reader, PngReading& reading) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_set_read_fn(reader.png, &reading, read_from_memory);
  // The picture's size is judged below by its own limit, not by libpng's default one.
  png_set_user_limits(reader.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(reader.png, reader.info);
  reading.width = png_get_image_width(reader.png, reader.info);
  reading.height = png_get_image_height(reader.png, reader.info);
  return true;
}

bool prepare_png_rows(PngReader& reader, PngReading& reading) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  reading.passes = png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  reading.row_bytes = png_get_rowbytes(reader.png, reader.info);
  return true;
}

bool read_png_rows(PngReader& reader, PngReading& reading, unsigned char* row) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  for (int pass = 0; pass < reading.passes; ++pass) {
    for (png_uint_32 y = 0; y < reading.height; ++y) png_read_row(reader.png, row, nullptr);
  }
  // Up to IEND, so that a file cut off after its image data is not taken as whole.
  png_read_end(reader.png, nullptr);
  return true;
}

}  // namespace

Status check_png_image(std::string_view png) {
  if (!has_png_signature(png)) return fail(std::string(kInvalidMessage));
  PngReading reading{png};
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, on_png_error, on_png_warning);
  if (!reader.png) throw std::bad_alloc();
  reader.info = png_create_info_struct(reader.png);
  if (!reader.info) throw std::bad_alloc();

  if (!read_png_header(reader, reading)) {
    return fail(std::string(reading.zero_dimension ? kDimensionsMessage : kInvalidMessage));
  }
  if (reading.width == 0 || reading.height == 0 ||
      std::uint64_t(reading.width) * reading.height > kMaxScreenshotPixels) {
    return fail(std::string(kDimensionsMessage));
  }
  if (!prepare_png_rows(reader, reading)) return fail(std::string(kUnreadableMessage));
  // One row is enough to decode into: the pixels are only checked, never kept.
  std::vector<unsigned char> row(reading.row_bytes);
  if (!read_png_rows(reader, reading, row.data())) return fail(std::string(kUnreadableMessage));
  return {};
}

Result<std::string> decode_screenshot_image(std::string_view text) {
  if (text.size() > kMaxScreenshotBase64Bytes) return fail(std::string(kTooLargeMessage));
  std::optional<std::string> bytes = decode_base64(text);
  if (!bytes) return fail(std::string(kInvalidMessage));
  if (bytes->size() > kMaxScreenshotBytes) return fail(std::string(kTooLargeMessage));
  LARKWELL_TRY_STATUS(check_png_image(*bytes));
  return std::move(*bytes);
}

Result<std::string> import_screenshot_attachment(platform::App& app, std::string_view png,
                                                 const std::optional<std::string>& name) {
  LARKWELL_TRY(std::string bytes, decode_screenshot_image(png));
  std::optional<std::string_view> kept_name;
  if (name) kept_name = *name;
  return with_storage(app, kStoreUnavailableMessage, [&](OpenStorage& open) -> Result<std::string> {
    LARKWELL_TRY(AttachmentRoot root, require_attachment_root(open));
    return import_png_attachment(root, bytes, kept_name);
  });
}

void larkwell_import_attachment(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string png, args.text("png"));
  LARKWELL_ARG(std::optional<std::string> name, args.optional_text("name"));
  run_command_job(request, [png = std::move(png), name = std::move(name)](platform::InvokeRequest& r) {
    Result<std::string> id = fail(std::string(kImportIncompleteMessage));
    try {
      id = import_screenshot_attachment(*r.app, png, name);
    } catch (...) {
    }
    answer(r, id, [](const std::string& text) { return platform::Json(text); });
  });
}

}  // namespace larkwell
