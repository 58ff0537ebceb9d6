#pragma once
// A stored screenshot as an extraction sends it to a model: the file read and decoded by its
// content, reduced to fit 2000 × 2000 pixels, written as PNG and Base64-encoded, within the sizes
// that one request carries. Built in memory only; nothing is written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/app.h"

namespace larkwell {

inline constexpr std::uint32_t kExtractionPictureSide = 2000;
inline constexpr std::size_t kExtractionPngLimit = 5'242'880;
inline constexpr std::size_t kExtractionBase64Limit = 6'291'456;

inline constexpr std::string_view kExtractionPictureUnreadable = "无法读取截图";
inline constexpr std::string_view kExtractionPictureUndecodable = "图片解码失败";
inline constexpr std::string_view kExtractionPictureEncodeFailed = "图片压缩失败";
inline constexpr std::string_view kExtractionPictureTooLarge = "图片过大";

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// A picture within 2000 × 2000 keeps its size; a larger one is scaled by the smaller of
// 2000 / width and 2000 / height, each side rounded to the nearest pixel and at least 1.
PictureSize fit_for_extraction(PictureSize size);

// The Base64 text of the picture in the file, or the user message. The file's size (64 MiB) and
// the picture's pixel count (32,000,000) are checked before any pixel is decoded.
Result<std::string> encode_screenshot_for_extraction(const std::filesystem::path& path);

// The attachment's file, looked up under the store lock, which is released before returning.
Result<std::filesystem::path> locate_screenshot(platform::App& app, std::string_view id);

// The one screenshot of an extraction, from a stored attachment.
Result<std::vector<std::string>> load_screenshot_for_extraction(platform::App& app, std::string_view id);

}  // namespace larkwell
