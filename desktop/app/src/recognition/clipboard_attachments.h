#pragma once
// What a clipboard capture stores: pictures decoded and written again as PNG, copied files and
// picture formats under their names, and the clipboard text; and `larkwell_save_clipboard_attachment`,
// which saves the clipboard as attachments and answers their ids with the notice of what was not
// saved beside them: {"ids": [...], "notice": text or null}.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/app.h"
#include "platform/invoke.h"

namespace larkwell {

inline constexpr std::size_t kMaxDecodedImageBytes = 33'554'432;
inline constexpr std::uint64_t kMaxCapturePixels = 32'000'000;
inline constexpr std::size_t kMaxClipboardAttachmentBytes = 67'108'864;

inline constexpr std::string_view kImageDecodeFailed = "图片文件解码失败";
inline constexpr std::string_view kPictureTooLarge = "截图尺寸过大，请截取需要记录的部分";
inline constexpr std::string_view kImageTranscodeFailed = "图片文件转码失败";
inline constexpr std::string_view kPixelsEncodeFailed = "截图转换失败，请重新截图";
inline constexpr std::string_view kPictureStoreUnavailable = "截图存储不可用";
inline constexpr std::string_view kAttachmentStoreUnavailable = "附件存储不可用";
inline constexpr std::string_view kClipboardTextTooLarge = "剪贴板文字超过 64 MB，暂不能作为附件保存";
inline constexpr std::string_view kClipboardReadIncomplete = "读取剪贴板未完成";
inline constexpr std::string_view kClipboardTextName = "剪贴板文本.txt";

// A decoded picture: `channels` samples of `depth` bits (8 or 16, native byte order) a pixel, rows
// top down. A picture outside the pixel limit keeps its size and has no samples.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  int depth = 8;
  std::vector<std::uint8_t> samples;
};

bool within_picture_limits(std::uint64_t width, std::uint64_t height);

// PNG, JPEG, BMP, GIF (first frame) or WebP by their content, else a bitmap without file header as
// the clipboard formats CF_DIB and CF_DIBV5 hold it. At most kMaxDecodedImageBytes are decoded.
Result<DecodedImage> decode_clipboard_image(std::string_view bytes);
// Default compression, adaptive filters, the picture's own colour type.
Result<std::string> transcode_image_to_png(std::string_view bytes);
// The same for a picture already decoded (within the limits, with its samples); nothing when the
// encoder fails.
std::optional<std::string> encode_decoded_image_as_png(const DecodedImage& image);
enum class PngCompression { fastest, smallest };
// 8-bit RGBA, adaptive filters, fast compression unless asked for the smallest file.
Result<std::string> encode_pixels_as_png(std::uint32_t width, std::uint32_t height, std::string_view rgba,
                                         PngCompression compression = PngCompression::fastest);

// Each takes the store lock for its one store and releases it before returning.
Result<std::string> store_capture_png(platform::App& app, std::string_view png);
// The id and whether the content was stored as a PNG.
Result<std::pair<std::string, bool>> store_capture_attachment(platform::App& app, std::string_view bytes,
                                                              std::string_view name);
Result<std::string> store_clipboard_text(platform::App& app, std::string_view text);

void larkwell_save_clipboard_attachment(platform::InvokeRequest& request);

}  // namespace larkwell
