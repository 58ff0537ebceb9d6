// The picture checks of the PNG import on PNG files built byte by byte, and the command itself
// through the headless host with the real store.
#include "recognition/screenshot_import.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "attachments/files.h"
#include "base/base64.h"
#include "files/attachment_commands.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "test_support/program_fixture.h"
#include "test_support/storeless_app.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using platform::Json;

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

struct Header {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int depth = 8;
  int color = 6;  // RGBA
  int interlace = 0;
  int channels() const { return color == 0 ? 1 : color == 2 ? 3 : color == 3 ? 1 : color == 4 ? 2 : 4; }
};

std::string ihdr(const Header& h) {
  return chunk("IHDR", be32(h.width) + be32(h.height) + char(h.depth) + char(h.color) + char(0) + char(0) +
                           char(h.interlace));
}

// The filtered rows of an all-zero picture: a zero filter byte and zero samples per row, pass by
// pass for an interlaced one.
std::string zero_rows(const Header& h, std::uint32_t rows_missing = 0) {
  const std::uint64_t bits = std::uint64_t(h.depth) * h.channels();
  auto rows = [&](std::uint64_t w, std::uint64_t n) { return w && n ? n * (1 + (w * bits + 7) / 8) : 0; };
  std::uint64_t size = 0;
  if (!h.interlace) {
    size = rows(h.width, h.height - rows_missing);
  } else {
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : passes) {
      const std::uint64_t w = h.width > std::uint32_t(p[0]) ? (h.width - p[0] + p[2] - 1) / p[2] : 0;
      const std::uint64_t n = h.height > std::uint32_t(p[1]) ? (h.height - p[1] + p[3] - 1) / p[3] : 0;
      size += rows(w, n);
    }
  }
  return std::string(size, '\0');
}

std::string deflate(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      static_cast<uLong>(raw.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

std::string png_file(const Header& h, const std::string& idat, const std::string& before_idat = "") {
  return kSignature + ihdr(h) + before_idat + chunk("IDAT", idat) + chunk("IEND", "");
}

std::string whole_png(const Header& h) {
  return png_file(h, deflate(zero_rows(h)), h.color == 3 ? chunk("PLTE", std::string(3, '\0')) : "");
}

// Where the IDAT chunk of a file from png_file begins.
std::size_t idat_at(const std::string& file) { return file.find("IDAT") - 4; }

TEST(PngCheck, HeaderSizeAndEveryRowAreChecked) {
  const Header rgba{};
  const std::string good = whole_png(rgba);
  const std::string valid_idat = deflate(zero_rows(rgba));
  std::string bad_ihdr_crc = good;
  bad_ihdr_crc[8 + 8 + 13] ^= 1;
  std::string bad_idat_crc = good;
  bad_idat_crc[idat_at(good) + 8 + valid_idat.size()] ^= 1;
  const Header wide{64, 64, 8, 2};
  const std::string wide_png = whole_png(wide);

  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {"RGBA", good, nullptr},
      {"16-bit RGBA", whole_png({3, 2, 16, 6}), nullptr},
      {"1-bit grey", whole_png({9, 3, 1, 0}), nullptr},
      {"palette", whole_png({2, 2, 8, 3}), nullptr},
      {"interlaced", whole_png({5, 7, 8, 2, 1}), nullptr},
      {"8000 x 4000", whole_png({8000, 4000, 1, 0}), nullptr},
      {"bytes after IEND", good + "trailing", nullptr},
      {"8001 x 4000", whole_png({8001, 4000, 1, 0}), "截图尺寸过大"},
      {"32,000,001 x 1", png_file({32'000'001, 1, 1, 0}, deflate("")), "截图尺寸过大"},
      {"largest header", png_file({0x7fffffff, 0x7fffffff, 16, 6}, deflate("")), "截图尺寸过大"},
      {"zero width", png_file({0, 1}, valid_idat), "截图尺寸过大"},
      {"zero height", png_file({1, 0}, valid_idat), "截图尺寸过大"},
      {"empty", "", "图片格式无效"},
      {"signature only", kSignature, "图片格式无效"},
      {"JPEG", std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11), "图片格式无效"},
      {"damaged IHDR", bad_ihdr_crc, "图片格式无效"},
      {"bit depth 3", png_file({1, 1, 3, 0}, valid_idat), "图片格式无效"},
      {"palette missing", png_file({2, 2, 8, 3}, deflate(zero_rows({2, 2, 8, 3}))), "图片格式无效"},
      {"no image data", kSignature + ihdr(rgba) + chunk("IEND", ""), "图片格式无效"},
      {"cut inside the header", good.substr(0, 20), "图片格式无效"},
      {"cut inside the image data", wide_png.substr(0, idat_at(wide_png) + 8 + 10),
       "图片内容不完整或无法读取"},
      {"cut before IEND", good.substr(0, good.size() - 12), "图片内容不完整或无法读取"},
      {"cut inside IEND", good.substr(0, good.size() - 3), "图片内容不完整或无法读取"},
      {"rows missing", png_file(wide, deflate(zero_rows(wide, 1))), "图片内容不完整或无法读取"},
      {"stream without its end", png_file(wide, deflate(zero_rows(wide)).substr(0, 12)),
       "图片内容不完整或无法读取"},
      {"damaged stream", png_file(rgba, std::string("\x78\x9c\xff\xff\xff\xff", 6)),
       "图片内容不完整或无法读取"},
      {"damaged image data", bad_idat_crc, "图片内容不完整或无法读取"},
  };
  for (const Case& c : cases) {
    Status checked = check_png_image(c.bytes);
    if (!c.refusal) {
      EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.message();
    } else {
      ASSERT_FALSE(checked.ok()) << c.name;
      EXPECT_EQ(checked.message(), c.refusal) << c.name;
    }
  }
}

TEST(ScreenshotDecoding, LengthsAndBase64AreCheckedBeforeThePicture) {
  const std::string png = whole_png({});
  auto decoded = decode_screenshot_image(encode_base64(png));
  ASSERT_TRUE(decoded.ok()) << decoded.message();
  EXPECT_EQ(*decoded, png) << "the bytes are kept as received";

  // The longest text allowed, padded so that it decodes to just under 32 MiB.
  std::string longest(kMaxScreenshotBase64Bytes, 'A');
  longest.replace(longest.size() - 2, 2, "==");
  struct Case {
    const char* name;
    std::string text;
    const char* refusal;
  };
  const Case cases[] = {
      {"longest text", longest, "图片格式无效"},
      {"one character more", std::string(kMaxScreenshotBase64Bytes + 1, 'A'), "图片超过 32 MB"},
      {"over 32 MiB decoded", std::string(kMaxScreenshotBase64Bytes, 'A'), "图片超过 32 MB"},
      {"data URL", "data:image/png;base64," + encode_base64(png), "图片格式无效"},
      {"line break", encode_base64(png).insert(8, "\n"), "图片格式无效"},
      {"missing padding", encode_base64(png + "x").substr(0, encode_base64(png + "x").size() - 1),
       "图片格式无效"},
      {"JPEG", encode_base64("\xff\xd8\xff\xe0\x00\x10JFIF"), "图片格式无效"},
      {"empty", "", "图片格式无效"},
      {"cut picture", encode_base64(png.substr(0, png.size() - 12)), "图片内容不完整或无法读取"},
  };
  for (const Case& c : cases) {
    auto result = decode_screenshot_image(c.text);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.message(), c.refusal) << c.name;
  }
}

class ImportAttachmentE2E : public testing::ProgramTest {
 protected:
  const std::string png = whole_png({4, 3, 8, 2});

  std::string stored_bytes(const std::string& id) {
    auto bytes = with_storage(running.app(), [&](OpenStorage& s) -> Result<std::string> {
      LARKWELL_TRY(AttachmentRoot root, require_attachment_root(s));
      return read_attachment_bytes(root, id);
    });
    EXPECT_TRUE(bytes.ok()) << bytes.message();
    return bytes.ok() ? *bytes : "";
  }
};

TEST_F(ImportAttachmentE2E, StoresThePictureAsReceivedAndAnswersItsId) {
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());

  struct Case {
    Json args;
    const char* kept_name;  // nullptr: a generated name
  };
  const Case cases[] = {
      {{{"png", encode_base64(png)}}, nullptr},
      {{{"png", encode_base64(png)}, {"name", nullptr}}, nullptr},
      {{{"png", encode_base64(png)}, {"name", ""}}, nullptr},
      {{{"png", encode_base64(png)}, {"name", "C:\\图片\\会议 白板.jpeg"}}, "会议 白板.png"},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    auto answer = client.invoke("larkwell_import_attachment", c.args);
    ASSERT_EQ(answer.status, 200) << answer.text;
    ASSERT_TRUE(answer.body.is_string()) << answer.text;
    const std::string id = answer.body;
    ids.push_back(id);
    EXPECT_EQ(stored_bytes(id), png);
    const Json meta = client.invoke("larkwell_attachment_meta").body;
    if (c.kept_name) {
      EXPECT_EQ(meta[id]["name"], c.kept_name) << c.args;
    } else {
      EXPECT_TRUE(id.ends_with(".png")) << id;
      EXPECT_EQ(meta[id]["name"], id) << c.args;
    }
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

  auto refused =
      client.invoke("larkwell_import_attachment", {{"png", encode_base64(png.substr(0, png.size() - 12))}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, "图片内容不完整或无法读取");
  EXPECT_EQ(client.invoke("larkwell_import_attachment", Json::object()).body,
            "invalid args `png` for command `larkwell_import_attachment`: command larkwell_import_attachment "
            "missing "
            "required key png");
  EXPECT_EQ(client.invoke("larkwell_import_attachment", {{"png", 1}}).body,
            "invalid args `png` for command `larkwell_import_attachment`: invalid type: integer `1`, "
            "expected a string");
  EXPECT_EQ(client.invoke("larkwell_import_attachment", {{"png", encode_base64(png)}, {"name", 5}}).body,
            "invalid args `name` for command `larkwell_import_attachment`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_EQ(client.invoke("larkwell_attachment_meta").body.size(), std::size(cases));

  // Nothing was announced: the first event is that of the change made next.
  ASSERT_EQ(client.invoke("larkwell_set_theme", {{"theme", "dark"}}).status, 200);
  auto event = events->next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "larkwell-data-changed");
  EXPECT_EQ(client.invoke("larkwell_list_tasks").text, "[]");
}

TEST_F(ImportAttachmentE2E, ABrokenStoreLockIsReportedAsUnavailableStorage) {
  ASSERT_TRUE(running.build_result().ok());
  running.app().try_state<StorageState>()->slot.mark_poisoned();
  EXPECT_EQ(client.invoke("larkwell_import_attachment", {{"png", encode_base64(png)}}).body,
            "截图存储不可用");
  EXPECT_EQ(client.invoke("larkwell_import_attachment", {{"png", "Zg=="}}).body, "图片格式无效");
}

TEST(ImportAttachmentWithoutStore, ChecksThePictureFirstThenAnswersTheOpeningError) {
  testing::StorelessApp storeless;
  const std::string& opening_error = storeless.opening_error();
  auto client = storeless.client();
  EXPECT_EQ(client.invoke("larkwell_import_attachment", {{"png", encode_base64(whole_png({0, 1}))}}).body,
            "截图尺寸过大");
  EXPECT_EQ(client.invoke("larkwell_import_attachment", {{"png", encode_base64(whole_png({}))}}).body,
            opening_error);
}

}  // namespace
}  // namespace larkwell
