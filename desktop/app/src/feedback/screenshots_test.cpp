#include "feedback/screenshots.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "platform/image.h"
#include "recognition/clipboard_attachments.h"

namespace larkwell {
namespace {

std::string small_png(std::uint32_t width, std::uint32_t height) {
  std::string rgba;
  for (std::uint32_t i = 0; i < width * height; ++i)
    rgba += std::string{char(i * 7), char(i * 13), char(200), char(255)};
  return encode_pixels_as_png(width, height, rgba).value();
}

// A PNG signature and header naming this size, and nothing a decoder could use after it.
std::string header_only(std::uint32_t width, std::uint32_t height) {
  std::string file = "\x89PNG\r\n\x1a\n";
  file += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) file += char((v >> shift) & 0xff);
  }
  file += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0') + std::string(20, 'x');
  return file;
}

TEST(FeedbackScreenshot, ChecksInTheirOrderBeforeAnyPixelIsDecoded) {
  struct Case {
    const char* name;
    std::string base64;
    std::string_view message;
  };
  const std::string png = encode_base64(small_png(3, 2));
  const std::string jpeg = encode_base64(std::string("\xff\xd8\xff\xe0") + std::string(60, 'j'));
  const Case cases[] = {
      {"longer than the Base64 of 2 MiB", std::string(kLongestScreenshotBase64 + 1, 'A'),
       kScreenshotTooLarge},
      {"padding left out", png.substr(0, png.find('=')), kScreenshotUnreadable},
      {"a line break inside", png.substr(0, 8) + "\n" + png.substr(8), kScreenshotUnreadable},
      {"a JPEG", jpeg, kScreenshotUnreadable},
      {"shorter than a header", encode_base64(header_only(1, 1).substr(0, 32)), kScreenshotUnreadable},
      {"zero wide", encode_base64(header_only(0, 10)), kScreenshotTooBig},
      {"4097 high", encode_base64(header_only(10, 4097)), kScreenshotTooBig},
      {"4096 by 1954 pixels", encode_base64(header_only(4096, 1954)), kScreenshotTooBig},
      // Within the size rule, so only the decoder refuses it.
      {"4096 by 1953 pixels", encode_base64(header_only(4096, 1953)), kScreenshotUnreadable},
  };
  for (const Case& c : cases) {
    Result<std::string> checked = validate_feedback_screenshot(c.base64);
    ASSERT_FALSE(checked.ok()) << c.name;
    EXPECT_EQ(checked.message(), c.message) << c.name;
  }
}

TEST(FeedbackScreenshot, ComesBackAsAnRgbaPngOfTheSamePixels) {
  const std::string given = small_png(3, 2);
  Result<std::string> checked = validate_feedback_screenshot(encode_base64(given));
  ASSERT_TRUE(checked.ok()) << checked.message();
  std::optional<std::string> file = decode_base64(*checked);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ((*file)[24], 8) << "bit depth";
  EXPECT_EQ((*file)[25], 6) << "colour type RGBA";
  EXPECT_EQ(platform::decode_png(*file)->rgba, platform::decode_png(given)->rgba);
}

}  // namespace
}  // namespace larkwell
