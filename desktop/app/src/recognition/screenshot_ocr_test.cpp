// Text recognition on pictures drawn here with Pango in the Noto CJK font and saved as PNG, and the
// refusals, which come before any engine starts.
#include "recognition/screenshot_ocr.h"

#include <gtest/gtest.h>
#include <tesseract/baseapi.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/os_error.h"
#include "base/test_support/scoped_env.h"
#include "recognition/clipboard_attachments.h"
#include "test_support/sandbox.h"
#include "test_support/test_pictures.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;

using test::Background;
using test::draw_text_png;

std::string white_png(std::uint32_t width, std::uint32_t height) {
  return encode_pixels_as_png(width, height, std::string(std::size_t(width) * height * 4, '\xff')).value();
}

// A PNG signature and a header naming this size, without a single pixel after it.
std::string header_only_png(std::uint32_t width, std::uint32_t height) {
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  const std::string body = "IHDR" + be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + body + be32(static_cast<std::uint32_t>(crc));
}

class ScreenshotText : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path file = sandbox.path(name);
    test::write_file(file, bytes);
    return file;
  }
  Result<std::string> recognize_drawn(const char* text, Background background = Background::white) {
    const fs::path file = sandbox.path("drawn.png");
    draw_text_png(file, text, background);
    return recognize_screenshot_text(file);
  }
  test::Sandbox sandbox;
};

TEST_F(ScreenshotText, ReadsTwoRenderedChineseLinesInTheirOrder) {
  auto text = recognize_drawn("明天下午三点开会\n联系王总确认报价");
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_EQ(*text, "明天下午三点开会\n联系王总确认报价");
}

// A transparent background has black in its colour samples: laid over white, the ink still shows.
TEST_F(ScreenshotText, ReadsTextOnATransparentBackground) {
  auto text = recognize_drawn("联系王总确认报价", Background::transparent);
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_EQ(*text, "联系王总确认报价");
}

TEST_F(ScreenshotText, APictureWithoutTextGivesAnEmptyText) {
  auto text = recognize_screenshot_text(write("blank.png", white_png(400, 200)));
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_EQ(*text, "");
}

// The engine's own limit is reached but not passed: the picture is recognised.
TEST_F(ScreenshotText, APictureAsWideAsTheEngineTakesIsRecognised) {
  auto text = recognize_screenshot_text(write("widest.png", white_png(32767, 16)));
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_EQ(*text, "");
}

TEST_F(ScreenshotText, RefusesWhatItCannotReadBeforeAnyEngineStarts) {
  // No engine could start: a failure to recognise would show as the engine's message instead.
  testing::ScopedEnv no_languages("TESSDATA_PREFIX", sandbox.path("no-languages").string());
  fs::create_directory(sandbox.path("folder"));
  {
    std::string oversized;
    oversized.resize(std::size_t(64) * 1024 * 1024 + 1);
    test::write_file(sandbox.path("oversized.png"), oversized);
  }
  struct Case {
    const char* name;
    fs::path file;
    std::string message;
  };
  const Case cases[] = {
      {"missing file", sandbox.path("missing.png"), os_error_text(ENOENT)},
      {"folder", sandbox.path("folder"), os_error_text(EISDIR)},
      {"over 64 MiB", sandbox.path("oversized.png"), "截图文件超过 64 MB，无法识字"},
      {"empty file", write("empty.png", ""), std::string(kImageDecodeFailed)},
      {"text file", write("note.png", "明天下午三点开会"), std::string(kImageDecodeFailed)},
      {"PNG cut after its header", write("cut.png", header_only_png(640, 480)),
       std::string(kImageDecodeFailed)},
      {"one pixel too wide", write("wide.png", white_png(32768, 1)), "截图尺寸超过 Windows 识字范围"},
      {"one pixel too tall", write("tall.png", white_png(1, 32768)), "截图尺寸超过 Windows 识字范围"},
      // Only the header is there: the size alone decides, nothing is decoded.
      {"declared far too large", write("huge.png", header_only_png(40000, 1000)),
       "截图尺寸超过 Windows 识字范围"},
      {"declared over the pixel limit", write("many.png", header_only_png(8001, 4000)),
       std::string(kPictureTooLarge)},
  };
  for (const Case& c : cases) {
    auto text = recognize_screenshot_text(c.file);
    ASSERT_FALSE(text.ok()) << c.name;
    EXPECT_EQ(text.message(), c.message) << c.name;
  }
}

class ScreenshotTextLanguages : public ScreenshotText {
 protected:
  // Where tesseract finds its language data on this machine.
  static fs::path installed_data() {
    tesseract::TessBaseAPI engine;
    engine.SetVariable("debug_file", "/dev/null");
    if (engine.Init(nullptr, "eng") != 0) return {};
    return engine.GetDatapath();
  }
};

TEST_F(ScreenshotTextLanguages, EnglishServesWhenChineseIsMissing) {
  const fs::path data = installed_data();
  ASSERT_TRUE(fs::exists(data / "eng.traineddata")) << data;
  fs::create_directory(sandbox.path("tessdata"));
  fs::create_symlink(data / "eng.traineddata", sandbox.path("tessdata/eng.traineddata"));
  testing::ScopedEnv only_english("TESSDATA_PREFIX", sandbox.path("tessdata").string());
  auto text = recognize_drawn("Call Bob at noon");
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_EQ(*text, "Call Bob at noon");
}

TEST_F(ScreenshotTextLanguages, WithoutAnyLanguageTheFirstFailureIsReported) {
  fs::create_directory(sandbox.path("tessdata"));
  testing::ScopedEnv no_languages("TESSDATA_PREFIX", sandbox.path("tessdata").string());
  auto text = recognize_screenshot_text(write("blank.png", white_png(64, 64)));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.message(), "识字引擎无法加载语言 chi_sim");
}

}  // namespace
}  // namespace larkwell
