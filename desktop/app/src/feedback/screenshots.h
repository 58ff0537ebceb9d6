#pragma once
// The screenshots of feedback, going out and coming back: a PNG in standard Base64 is checked by
// its text length, its decoded length, its signature and header (size before any pixel memory),
// then decoded and written anew as an 8-bit RGBA PNG, so that nothing of the given file but its
// pixels leaves or reaches the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell {

inline constexpr std::size_t kLongestScreenshotBase64 = 2'796'204;  // the Base64 length of 2 MiB
inline constexpr std::size_t kLargestScreenshotBytes = 2'097'152;
inline constexpr std::uint32_t kLongestScreenshotSide = 4096;
inline constexpr std::uint64_t kMostScreenshotPixels = 8'000'000;

inline constexpr std::string_view kScreenshotTooLarge = "截图过大，请缩小后重试";
inline constexpr std::string_view kScreenshotUnreadable = "截图无法读取，请重新选择";
inline constexpr std::string_view kScreenshotTooBig = "截图尺寸过大，请截取需要反馈的部分";

// The Base64 text of the normalised PNG, or the user message.
Result<std::string> validate_feedback_screenshot(std::string_view base64);

}  // namespace larkwell
