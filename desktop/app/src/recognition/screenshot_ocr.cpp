#include "recognition/screenshot_ocr.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "recognition/clipboard_attachments.h"
#include "recognition/local_extract.h"

namespace larkwell {

namespace {

// Tesseract keeps coordinates in 16-bit boxes and refuses a wider or taller picture ("Image too
// large"); its public headers name no constant for it.
constexpr std::uint32_t kMaxOcrImageDimension = 32767;

constexpr std::string_view kPictureBeyondOcrRange = "截图尺寸超过 Windows 识字范围";
constexpr std::string_view kScreenshotFileTooLarge = "截图文件超过 64 MB，无法识字";
constexpr std::string_view kRecognitionFailed = "截图识字失败";
// Simplified Chinese stands for the user's own languages, which the desktop names no OCR data for;
// English is the fallback.
constexpr const char* kOcrLanguages[] = {"chi_sim", "eng"};

using OcrEngine = std::unique_ptr<tesseract::TessBaseAPI>;

// Tesseract writes its progress and warnings to the standard error unless told otherwise. The
// setting is process-wide, so it is written once, before any engine of ours starts, and never again.
void silence_tesseract() {
  static std::once_flag once;
  std::call_once(once, [] {
    tesseract::TessBaseAPI settings;
    settings.SetVariable("debug_file", "/dev/null");
  });
}

Result<OcrEngine> create_ocr_engine() {
  silence_tesseract();
  std::optional<std::string> first_error;
  for (const char* language : kOcrLanguages) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(nullptr, language) == 0) return engine;
    if (!first_error) first_error = std::string("识字引擎无法加载语言 ") + language;
  }
  return fail(std::move(*first_error));
}

// 8-bit samples with any alpha laid over white (a transparent background reads as paper, not as
// black ink): grey stays grey, colour becomes RGB.
struct OcrPixels {
  int bytes_per_pixel = 0;
  std::vector<std::uint8_t> samples;
};

OcrPixels to_ocr_pixels(const DecodedImage& image) {
  const bool colour = image.channels >= 3;
  const bool alpha = image.channels == 2 || image.channels == 4;
  const int colours = colour ? 3 : 1;
  const std::size_t pixels = std::size_t(image.width) * image.height;
  auto sample = [&](std::size_t index) -> unsigned {
    if (image.depth == 16) {
      std::uint16_t wide;
      std::copy_n(image.samples.data() + index * 2, 2, reinterpret_cast<std::uint8_t*>(&wide));
      return wide >> 8;
    }
    return image.samples[index];
  };
  OcrPixels out{colours, std::vector<std::uint8_t>(pixels * colours)};
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::size_t at = p * image.channels;
    const unsigned a = alpha ? sample(at + image.channels - 1) : 255;
    for (int c = 0; c < colours; ++c) {
      out.samples[p * colours + c] =
          static_cast<std::uint8_t>((sample(at + c) * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return out;
}

// The engine's lines in its order, each with the box around its words; a line without a word of
// some height is left out.
std::vector<OcrLine> read_lines(tesseract::TessBaseAPI& engine) {
  std::vector<OcrLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
  if (!it) return lines;  // nothing recognised
  it->Begin();
  do {
    if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
    float top = std::numeric_limits<float>::max(), left = top, bottom = 0, right = 0;
    for (;;) {
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      if (it->BoundingBox(tesseract::RIL_WORD, &x0, &y0, &x1, &y1)) {
        top = std::min(top, float(y0));
        bottom = std::max(bottom, float(y1));
        left = std::min(left, float(x0));
        right = std::max(right, float(x1));
      }
      if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) ||
          !it->Next(tesseract::RIL_WORD))
        break;
    }
    if (!std::isfinite(top) || !(top < bottom)) continue;
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
    std::string line = text ? text.get() : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(OcrLine{std::move(line), top, bottom, left, right});
  } while (it->Next(tesseract::RIL_TEXTLINE));
  return lines;
}

}  // namespace

Result<std::string> recognize_screenshot_text(const std::filesystem::path& path) {
  auto bytes = read_file(path, kMaxClipboardAttachmentBytes);
  if (!bytes) {
    if (bytes.error().os_errno == EFBIG) return fail(std::string(kScreenshotFileTooLarge));
    return std::move(bytes).error();
  }
  // Outside the pixel limit the decoder reads only the size, so an oversized picture costs nothing.
  LARKWELL_TRY(DecodedImage image, decode_clipboard_image(*bytes));
  bytes->clear();
  bytes->shrink_to_fit();
  if (image.width > kMaxOcrImageDimension || image.height > kMaxOcrImageDimension) {
    return fail(std::string(kPictureBeyondOcrRange));
  }
  if (!within_picture_limits(image.width, image.height)) return fail(std::string(kPictureTooLarge));

  LARKWELL_TRY(OcrEngine engine, create_ocr_engine());
  {
    const OcrPixels pixels = to_ocr_pixels(image);
    image.samples = {};
    // The engine copies the samples into a picture of its own.
    engine->SetImage(pixels.samples.data(), int(image.width), int(image.height), pixels.bytes_per_pixel,
                     int(image.width) * pixels.bytes_per_pixel);
  }
  if (engine->Recognize(nullptr) != 0) return fail(std::string(kRecognitionFailed));
  return extract_task_locally(read_lines(*engine));
}

}  // namespace larkwell
