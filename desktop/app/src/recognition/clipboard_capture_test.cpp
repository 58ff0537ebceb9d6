// Reading the clipboard and saving it as attachments: the picture codecs on pictures made here,
// and the save command through the headless host's simulated clipboard with the real store.
#include "recognition/clipboard_capture.h"
#include "base/base64.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <filesystem>
#include <fstream>

#include "attachments/files.h"
#include "files/attachment_commands.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "platform/image.h"
#include "recognition/clipboard_attachments.h"
#include "test_support/program_fixture.h"
#include "test_support/test_pictures.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using platform::Json;

// A picture whose every pixel differs from its neighbours, so that a mix-up shows.
std::string rgba_pixels(std::uint32_t w, std::uint32_t h) {
  std::string px;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) px += {char(x * 40), char(y * 60), char(x + y), char(255)};
  }
  return px;
}

std::string png_of(std::uint32_t w, std::uint32_t h) {
  auto png = encode_pixels_as_png(w, h, rgba_pixels(w, h));
  EXPECT_TRUE(png.ok());
  return *png;
}

void append_to(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string rgb_of(const std::string& rgba) {
  std::string rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.append(rgba, i, 3);
  return rgb;
}

std::string bmp_of(std::uint32_t w, std::uint32_t h) {
  std::string out;
  const std::string rgb = rgb_of(rgba_pixels(w, h));
  stbi_write_bmp_to_func(append_to, &out, int(w), int(h), 3, rgb.data());
  return out;
}

std::string jpeg_of(std::uint32_t w, std::uint32_t h) {
  std::string out;
  const std::string rgb = rgb_of(rgba_pixels(w, h));
  stbi_write_jpg_to_func(append_to, &out, int(w), int(h), 3, rgb.data(), 90);
  return out;
}

std::string webp_of(std::uint32_t w, std::uint32_t h) {
  const std::string rgba = rgba_pixels(w, h);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(reinterpret_cast<const std::uint8_t*>(rgba.data()), int(w),
                                                  int(h), int(w * 4), &out);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

// A 32-bit CF_DIBV5 block: a version-5 header with its masks, then bottom-up BGRA rows.
std::string dibv5_of(std::uint32_t w, std::uint32_t h) {
  auto le32 = [](std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  std::string dib = le32(124) + le32(w) + le32(h) + std::string("\x01\x00\x20\x00", 4) + le32(3) +
                    le32(w * h * 4) + le32(2835) + le32(2835) + le32(0) + le32(0) + le32(0x00ff0000) +
                    le32(0x0000ff00) + le32(0x000000ff) + le32(0xff000000) + "BGRs";
  dib.resize(124, '\0');
  const std::string rgba = rgba_pixels(w, h);
  for (std::uint32_t row = h; row-- > 0;) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const char* p = rgba.data() + (row * w + x) * 4;
      dib += {p[2], p[1], p[0], p[3]};
    }
  }
  return dib;
}

const std::string kGif(
    "\x47\x49\x46\x38\x39\x61\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00"
    "\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
    43);

using test::grey_png;

TEST(ClipboardImages, EachFormatDecodesToItsPixels) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t w, h;
    bool exact;  // lossless: the pixels come back as made
  };
  const Case cases[] = {
      {"PNG", png_of(5, 3), 5, 3, true},
      {"BMP", bmp_of(4, 3), 4, 3, true},
      {"JPEG", jpeg_of(16, 8), 16, 8, false},
      {"WebP", webp_of(6, 2), 6, 2, true},
      {"GIF", kGif, 1, 1, false},
      {"DIB", bmp_of(3, 5).substr(14), 3, 5, true},
      {"DIBV5", dibv5_of(4, 2), 4, 2, true},
  };
  for (const Case& c : cases) {
    auto png = transcode_image_to_png(c.bytes);
    ASSERT_TRUE(png.ok()) << c.name << ": " << png.message();
    auto back = platform::decode_png(*png);
    ASSERT_TRUE(back.ok()) << c.name;
    EXPECT_EQ(back->width, c.w) << c.name;
    EXPECT_EQ(back->height, c.h) << c.name;
    if (c.exact) {
      EXPECT_EQ(std::string(back->rgba.begin(), back->rgba.end()), rgba_pixels(c.w, c.h)) << c.name;
    }
  }
}

TEST(ClipboardImages, RefusalsAndLimits) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;  // nullptr: transcoded
  };
  const Case cases[] = {
      {"8000 x 4000", grey_png(8000, 4000), nullptr},
      {"8001 x 4000", grey_png(8001, 4000), "截图尺寸过大，请截取需要记录的部分"},
      {"zero width", grey_png(0, 5), "图片文件解码失败"},
      {"text", "just some text", "图片文件解码失败"},
      {"empty", "", "图片文件解码失败"},
      {"cut PNG", png_of(9, 9).substr(0, 40), "图片文件解码失败"},
      {"TIFF", std::string("II*\0\x08\0\0\0", 8), "图片文件解码失败"},
      {"over 32 MiB", png_of(2, 2) + std::string(kMaxDecodedImageBytes, '\0'), "图片文件解码失败"},
  };
  for (const Case& c : cases) {
    auto png = transcode_image_to_png(c.bytes);
    if (!c.refusal) {
      EXPECT_TRUE(png.ok()) << c.name << ": " << png.message();
    } else {
      ASSERT_FALSE(png.ok()) << c.name;
      EXPECT_EQ(png.message(), c.refusal) << c.name;
    }
  }
  // The transcoded PNG keeps a grey picture grey (colour type 0 in the header).
  auto grey = transcode_image_to_png(grey_png(3, 3));
  ASSERT_TRUE(grey.ok());
  EXPECT_EQ((*grey)[25], '\0');
  EXPECT_EQ(encode_pixels_as_png(2, 2, std::string(15, '\0')).message(), "截图转换失败，请重新截图");
  EXPECT_EQ(encode_pixels_as_png(0, 2, "").message(), "截图转换失败，请重新截图");
}

TEST(ClipboardFormats, NamesAndLeadingBytes) {
  const std::pair<const char*, const char*> names[] = {
      {"image/png", "png"},   {"PNG", "png"},          {"image/jpeg", "jpg"},     {"JFIF", ""},
      {"image/bmp", "bmp"},   {"CF_BITMAP", "bmp"},    {"image/gif", "gif"},      {"image/webp", "webp"},
      {"image/tiff", "tiff"}, {"image/x-icon", "ico"}, {"image/avif", "avif"},    {"image/heic", "heic"},
      {"image/svg+xml", ""},  {"UTF8_STRING", ""},     {"image/png+jpeg", "png"},
  };
  for (const auto& [name, ext] : names) EXPECT_EQ(image_extension_for_format_name(name), ext) << name;
  const std::pair<std::string, const char*> heads[] = {
      {png_of(1, 1), "png"},
      {"\xff\xd8\xff\xe0", "jpg"},
      {"BM....", "bmp"},
      {"GIF87a", "gif"},
      {std::string("RIFF\0\0\0\0WEBP", 12), "webp"},
      {std::string("RIFF\0\0\0\0WEB", 11), ""},
      {std::string("II*\0", 4), "tiff"},
      {std::string("MM\0*", 4), "tiff"},
      {std::string("\0\0\1\0", 4), "ico"},
      {std::string(31, ' ') + "<svg>", "svg"},
      {std::string(32, ' ') + "<svg>", ""},
      {std::string("\0\0\0\x18"
                   "ftypheic",
                   12),
       "avif"},
      {std::string("\0\0\0\x18"
                   "ftypmp42",
                   12),
       ""},
      {"plain", ""},
  };
  for (const auto& [bytes, ext] : heads) EXPECT_EQ(sniff_image_extension(bytes), ext) << ext;
}

class ClipboardE2E : public testing::ProgramTest {
 protected:
  fs::path files = home.root() / "copied";

  void SetUp() override {
    ProgramTest::SetUp();
    fs::create_directories(files);
  }

  fs::path write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(files / name, std::ios::binary) << bytes;
    return files / name;
  }

  void put(const Json& clipboard) {
    auto answer = client.put("/host/clipboard", clipboard);
    ASSERT_EQ(answer.status, 200) << answer.text;
  }

  platform::HttpAnswer save() { return client.invoke("larkwell_save_clipboard_attachment"); }

  std::string stored_bytes(const std::string& id) {
    auto bytes = with_storage(running.app(), [&](OpenStorage& s) -> Result<std::string> {
      LARKWELL_TRY(AttachmentRoot root, require_attachment_root(s));
      LARKWELL_TRY(fs::path path, resolve_attachment_path(root, id));
      EXPECT_TRUE(fs::is_regular_file(path)) << path;
      return read_attachment_bytes(root, id);
    });
    EXPECT_TRUE(bytes.ok()) << bytes.message();
    return bytes.ok() ? *bytes : "";
  }

  std::string stored_name(const std::string& id) {
    return client.invoke("larkwell_attachment_meta").body[id].value("name", "");
  }

  std::string stored_pixels(const std::string& id) {
    auto image = platform::decode_png(stored_bytes(id));
    EXPECT_TRUE(image.ok()) << id;
    return image.ok() ? std::string(image->rgba.begin(), image->rgba.end()) : "";
  }
};

TEST_F(ClipboardE2E, SaveAnswersTheIdsOfWhatWasStored) {
  const fs::path photo = write_file("photo.jpg", jpeg_of(8, 8));
  const fs::path report = write_file("report.pdf", "%PDF-1.4 not really");
  const std::string small_png = png_of(1, 1) + "after the end";
  const fs::path tiny = write_file("tiny.png", small_png);
  fs::create_directories(files / "a folder");

  struct Stored {
    const char* name;   // nullptr: a generated picture name (the id itself)
    std::string bytes;  // empty: a PNG with these pixels
    std::string pixels;
  };
  struct Case {
    const char* name;
    Json clipboard;
    std::vector<Stored> stored;
    Json notice = nullptr;  // what was not saved beside what was
  };
  const std::vector<Case> cases = {
      {"empty clipboard", Json::object(), {}},
      {"blank text", {{"text", " \t\u3000\n"}}, {}},
      {"text", {{"text", " 会议纪要 \n"}}, {{"剪贴板文本.txt", " 会议纪要 \n", ""}}},
      {"picture then text",
       {{"text", "see picture"}, {"png", encode_base64(png_of(3, 2))}},
       {{nullptr, "", rgba_pixels(3, 2)}, {"剪贴板文本.txt", "see picture", ""}}},
      {"bitmap", {{"bmp", encode_base64(bmp_of(2, 2))}}, {{nullptr, "", rgba_pixels(2, 2)}}},
      {"files beside a picture: the picture is ignored",
       {{"files", {report.string(), photo.string()}}, {"png", encode_base64(png_of(3, 2))}},
       {{"report.pdf", "%PDF-1.4 not really", ""}, {"photo.png", "", ""}}},
      {"a copied PNG is written again", {{"files", {tiny.string()}}}, {{"tiny.png", "", rgba_pixels(1, 1)}}},
      {"one of two files refused",
       {{"files", {(files / "gone.txt").string(), report.string()}}},
       {{"report.pdf", "%PDF-1.4 not really", ""}},
       "已保留 1 个附件；部分内容未能保存：gone.txt：文件不存在或已被移动"},
      {"a JPEG target found by its name",
       {{"targets", {{"image/jpeg", encode_base64(jpeg_of(4, 4))}}}},
       {{nullptr, "", ""}}},
      {"a WebP target found by its content",
       {{"targets", {{"application/x-picture", encode_base64(webp_of(2, 3))}}}},
       {{nullptr, "", rgba_pixels(2, 3)}}},
      {"a picture format that does not decode is kept as it is",
       {{"targets", {{"image/tiff", encode_base64(std::string("II*\0rest", 8))}}}},
       {{"剪贴板图片.tiff", std::string("II*\0rest", 8), ""}}},
      {"a picture beside text is not searched for among the formats",
       {{"text", "words"}, {"targets", {{"image/jpeg", encode_base64(jpeg_of(4, 4))}}}},
       {{"剪贴板文本.txt", "words", ""}}},
      {"the text read fails but the picture is kept",
       {{"text", "lost"}, {"png", encode_base64(png_of(2, 1))}, {"failing", {"UTF8_STRING"}}},
       {{nullptr, "", rgba_pixels(2, 1)}},
       "已保留 1 个附件；部分内容未能保存：剪贴板文字读取失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.clipboard);
    auto answer = save();
    ASSERT_EQ(answer.status, 200) << answer.text;
    ASSERT_TRUE(answer.body.at("ids").is_array()) << answer.text;
    ASSERT_EQ(answer.body.at("ids").size(), c.stored.size()) << answer.text;
    EXPECT_EQ(answer.body.at("notice"), c.notice) << answer.text;
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
      const std::string id = answer.body["ids"][i];
      const Stored& want = c.stored[i];
      if (!want.name) {
        EXPECT_TRUE(id.ends_with(".png")) << id;
        EXPECT_EQ(stored_name(id), id);
      } else {
        EXPECT_EQ(stored_name(id), want.name) << id;
      }
      if (!want.bytes.empty()) {
        EXPECT_EQ(stored_bytes(id), want.bytes) << id;
      } else {
        const std::string pixels = stored_pixels(id);
        if (!want.pixels.empty()) {
          EXPECT_EQ(pixels, want.pixels) << id;
        }
      }
    }
  }
  // The copied PNG was decoded and written again, not copied byte for byte.
  put({{"files", {tiny.string()}}});
  auto again = save();
  ASSERT_EQ(again.body.at("ids").size(), 1u);
  EXPECT_NE(stored_bytes(again.body["ids"][0]), small_png);
}

TEST_F(ClipboardE2E, NothingStoredFailsWithTheNotice) {
  fs::create_directories(files / "a folder");
  const fs::path empty = write_file("empty.txt", "");
  struct Case {
    Json clipboard;
    std::string notice;
  };
  const Case cases[] = {
      {{{"files", {(files / "a folder").string()}}},
       "剪贴板内容未能完整保存：a folder：剪贴板中的项目不是文件"},
      {{{"files", {(files / "gone.txt").string(), empty.string()}}},
       "剪贴板内容未能完整保存：gone.txt：文件不存在或已被移动；empty.txt：文件内容为空"},
      {{{"files", {"/dev/null"}}}, "剪贴板内容未能完整保存：null：剪贴板中的项目不是文件"},
      {{{"text", "x"}, {"failing", {"UTF8_STRING"}}}, "剪贴板内容未能完整保存：剪贴板文字读取失败"},
      {{{"files", {empty.string()}}, {"failing", {"text/uri-list"}}},
       "剪贴板内容未能完整保存：读取剪贴板文件列表失败，请重新复制后重试"},
      {{{"png", encode_base64(grey_png(8001, 4000))}},
       "剪贴板内容未能完整保存：截图尺寸过大，请截取需要记录的部分"},
      {{{"text", "x"}, {"failing", {"TARGETS"}}},
       "剪贴板内容未能完整保存：剪贴板文字读取失败；读取剪贴板文件列表失败，请重新复制后重试；打开剪贴板失败"
       "：OSError("
       "1460): Connection timed out"},
  };
  for (const Case& c : cases) {
    put(c.clipboard);
    auto answer = save();
    EXPECT_EQ(answer.status, 422) << c.clipboard;
    EXPECT_EQ(answer.body, c.notice) << c.clipboard;
  }
  EXPECT_EQ(client.invoke("larkwell_attachment_meta").body, Json::object());
}

TEST_F(ClipboardE2E, SizeLimitsOfFilesAndText) {
  const std::string limit(kMaxClipboardAttachmentBytes, 'a');
  const fs::path exact = write_file("exact.bin", limit);
  const fs::path over = write_file("over.bin", limit + "a");
  put({{"files", {exact.string(), over.string()}}});
  auto answer = save();
  ASSERT_EQ(answer.status, 200) << answer.text;
  ASSERT_EQ(answer.body.at("ids").size(), 1u);
  EXPECT_EQ(answer.body.at("notice"),
            "已保留 1 个附件；部分内容未能保存：over.bin：文件超过 64 MB，暂不能作为附件保存");
  EXPECT_EQ(stored_name(answer.body["ids"][0]), "exact.bin");
  EXPECT_EQ(stored_bytes(answer.body["ids"][0]).size(), limit.size());

  put({{"files", {over.string()}}});
  EXPECT_EQ(save().body, "剪贴板内容未能完整保存：over.bin：文件超过 64 MB，暂不能作为附件保存");
  // Set in the process: the same text through HTTP would only slow the test.
  running.app().in_memory_clipboard().set({{"UTF8_STRING", limit + "a"}});
  EXPECT_EQ(save().body, "剪贴板内容未能完整保存：剪贴板文字：剪贴板文字超过 64 MB，暂不能作为附件保存");
}

TEST_F(ClipboardE2E, CaptureModesAndTheNoticeBesideStoredAttachments) {
  const fs::path notes = write_file("notes.TXT", "0123456789");
  const fs::path more = write_file("more.md", "# heading");
  const fs::path big = write_file("big.txt", std::string(kMaxClipboardTextFileBytes + 1, 'b'));
  platform::App& app = running.app();

  put({{"files", {notes.string(), more.string(), big.string()}}});
  ClipboardCapture read = capture_clipboard(app, false, false);
  EXPECT_EQ(read.captured_text, "notes.TXT:\n0123456789\n\nmore.md:\n# heading");
  EXPECT_EQ(read.attachment_ids.size(), 3u);
  EXPECT_FALSE(read.image_attachment_id);
  EXPECT_FALSE(read.notice);

  put({{"text", "typed"}, {"files", {notes.string()}}});
  EXPECT_EQ(capture_clipboard(app, false, false).captured_text, "typed");

  // Copying a selection: a stored picture replaces the text.
  put({{"text", "words"}, {"png", encode_base64(png_of(2, 2))}});
  read = capture_clipboard(app, false, true);
  EXPECT_EQ(read.captured_text, "");
  ASSERT_EQ(read.attachment_ids.size(), 1u);
  EXPECT_EQ(read.image_attachment_id, read.attachment_ids[0]);

  // A copied picture file becomes the capture's picture.
  const fs::path photo = write_file("photo.jpg", jpeg_of(4, 4));
  put({{"files", {(files / "gone").string(), photo.string()}}});
  read = capture_clipboard(app, true, false);
  ASSERT_EQ(read.attachment_ids.size(), 1u);
  EXPECT_EQ(read.image_attachment_id, read.attachment_ids[0]);
  EXPECT_EQ(read.notice, "已保留 1 个附件；部分内容未能保存：gone：文件不存在或已被移动");
}

TEST_F(ClipboardE2E, ABrokenStoreLockIsReportedPerStore) {
  running.app().try_state<StorageState>()->slot.mark_poisoned();
  put({{"text", "words"}, {"png", encode_base64(png_of(2, 2))}});
  EXPECT_EQ(save().body, "剪贴板内容未能完整保存：截图存储不可用；剪贴板文字：附件存储不可用");
}

TEST_F(ClipboardE2E, TheSimulatedClipboardRefusesMalformedContent) {
  const Json bodies[] = {
      {{"png", "not base64!"}},
      {{"bmp", 5}},
      {{"files", {"relative/path"}}},
      {{"text", 1}},
      {{"targets", {{"image/gif", "a"}}}},
      {{"colour", "red"}},
      {{"failing", "TARGETS"}},
  };
  for (const Json& body : bodies) EXPECT_EQ(client.put("/host/clipboard", body).status, 400) << body;
}

}  // namespace
}  // namespace larkwell
