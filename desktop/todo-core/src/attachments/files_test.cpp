#include "attachments/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "attachments/attachment_id.h"
#include "test_support/sandbox.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

const std::string kPngSig = "\x89PNG\r\n\x1a\n";
const std::string kStoredId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class AttachmentFilesTest : public ::testing::Test {
 protected:
  test::Sandbox sandbox;
  AttachmentRoot root = *prepare_attachment_directory(sandbox.path("shots/a/b"));

  void put(const std::string& name, const std::string& bytes) { test::write_file(root.folder / name, bytes); }
  std::string names_file() { return test::read_file(root.folder / "attachment-names.json"); }
};

TEST_F(AttachmentFilesTest, PrepareCreatesAndResolvesTheFolder) {
  EXPECT_EQ(root.folder, fs::canonical(sandbox.path("shots/a/b")));
  EXPECT_FALSE(root.named);
  fs::create_symlink(root.folder, sandbox.path("link"));
  EXPECT_EQ(prepare_attachment_directory(sandbox.path("link"))->folder, root.folder);
  test::write_file(sandbox.path("plain-file"), "x");
  EXPECT_THAT(prepare_attachment_directory(sandbox.path("plain-file/sub")).message(),
              StartsWith("无法创建截图目录："));
}

TEST_F(AttachmentFilesTest, CheckedPaths) {
  put(kStoredId, "x");
  fs::create_directories(root.folder / (kStoredId + ".d"));
  fs::create_symlink(root.folder / kStoredId, root.folder / (kStoredId + ".lnk"));
  test::write_file(sandbox.path("shots/a/outside"), "x");
  EXPECT_EQ(*attachment_file_path(root, kStoredId), root.folder / kStoredId);
  EXPECT_EQ(attachment_file_path(root, kStoredId + ".png").message(), "附件不存在或已被移动");
  EXPECT_EQ(attachment_file_path(root, kStoredId + ".lnk").message(), "附件不能使用符号链接，原文件已保留");
  EXPECT_EQ(attachment_file_path(root, kStoredId + ".d").message(), "只能读取 Larkwell 保存的附件");
  EXPECT_EQ(attachment_file_path(root, "../outside").message(), "只能读取 Larkwell 保存的附件");
  EXPECT_EQ(resolve_attachment_path(root, "../outside").message(), "无效的附件标识");
}

TEST_F(AttachmentFilesTest, ReadLimits) {
  const std::string at_limit(kMaxAttachmentBytes, 'a');
  put(kStoredId + ".bin", at_limit);
  put(kStoredId, at_limit + "b");
  EXPECT_EQ(read_attachment_bytes(root, kStoredId + ".bin")->size(), 64u * 1024 * 1024);
  EXPECT_EQ(read_attachment_bytes(root, kStoredId).message(), "附件超过 64 MB");

  const std::string png_at_limit = kPngSig + std::string(kMaxPngBytes - 8, 'p');
  const std::string id2 = "1f8fad5b-d9cb-469f-a165-70867728950e";
  put(id2 + ".png", png_at_limit);
  put(id2 + ".a", png_at_limit + "p");
  put(id2 + ".b", kPngSig);
  put(id2 + ".c", kPngSig.substr(0, 7));
  put(id2 + ".d", "\xFF\xD8\xFF\xE0 jpeg");
  EXPECT_EQ(read_png_attachment(root, id2 + ".png")->size(), 32u * 1024 * 1024);
  EXPECT_TRUE(read_png_attachment(root, id2 + ".b").ok());
  for (const char* ext : {".a", ".c", ".d"})
    EXPECT_EQ(read_png_attachment(root, id2 + ext).message(), "截图文件无效或超过 32 MB") << ext;
}

TEST_F(AttachmentFilesTest, SavingPictures) {
  static const std::regex png_id("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.png");
  auto id = save_png_attachment(root, kPngSig);
  ASSERT_TRUE(id.ok()) << id.message();
  EXPECT_TRUE(std::regex_match(*id, png_id)) << *id;
  EXPECT_EQ(test::read_file(root.folder / *id), kPngSig);
  EXPECT_FALSE(fs::exists(root.folder / "attachment-names.json"));  // pictures get no name
  for (const std::string& bad :
       {kPngSig.substr(0, 7), std::string("\xFF\xD8\xFF"), kPngSig + std::string(kMaxPngBytes - 7, 'p')})
    EXPECT_EQ(save_png_attachment(root, bad).message(), "截图格式无效或超过 32 MB，请缩小后重试");
  EXPECT_TRUE(save_png_attachment(root, kPngSig + std::string(kMaxPngBytes - 8, 'p')).ok());

  auto imported = import_png_attachment(root, kPngSig, std::string_view("C:\\截图\\截图 1.jpeg"));
  ASSERT_TRUE(imported.ok()) << imported.message();
  EXPECT_EQ(read_attachment_names_file(root)->at(*imported), (AttachmentMeta{"截图 1.png", 8}));
  EXPECT_EQ(import_png_attachment(root, "GIF89a..", std::string_view("a.gif")).message(),
            "截图格式无效或超过32MB");
  auto unnamed = import_png_attachment(root, kPngSig, std::string_view(""));
  ASSERT_TRUE(unnamed.ok());
  EXPECT_FALSE(read_attachment_names_file(root)->count(*unnamed));
}

TEST_F(AttachmentFilesTest, SavingNamedFiles) {
  auto pdf = save_named_attachment(root, "%PDF", "Report.PDF");
  ASSERT_TRUE(pdf.ok()) << pdf.message();
  EXPECT_EQ(pdf->size(), 40u);
  EXPECT_EQ(pdf->substr(36), ".pdf");
  auto notes = save_named_attachment(root, "hello", "notes");
  ASSERT_TRUE(notes.ok());
  EXPECT_EQ(notes->size(), 36u);

  auto names = read_attachment_names_file(root);
  ASSERT_TRUE(names.ok()) << names.message();
  EXPECT_EQ(names->at(*pdf), (AttachmentMeta{"Report.PDF", 4}));
  EXPECT_EQ(names->at(*notes), (AttachmentMeta{"notes", 5}));
  std::string first = std::min(*pdf, *notes), second = std::max(*pdf, *notes);
  auto entry = [&](const std::string& id) {
    return "\"" + id +
           "\":" + (id == *pdf ? R"({"name":"Report.PDF","size":4})" : R"({"name":"notes","size":5})");
  };
  EXPECT_EQ(names_file(), "{" + entry(first) + "," + entry(second) + "}");

  struct stat st {};
  ASSERT_EQ(::stat((root.folder / *pdf).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u) << "attachments carry no execute bits";

  EXPECT_EQ(save_named_attachment(root, "", "a.txt").message(), "附件内容为空");
  EXPECT_EQ(save_named_attachment(root, std::string(kMaxAttachmentBytes + 1, 'x'), "big.bin").message(),
            "附件超过 64 MB，请压缩后重试");
  // Only the two attachments and the names file: no temporary file was left behind.
  EXPECT_EQ(test::list_names(root.folder).size(), 3u);
}

TEST_F(AttachmentFilesTest, ADamagedNamesFileIsNeverReplaced) {
  put("attachment-names.json", "{\"" + kStoredId + "\":{\"name\":\"a\"");
  auto id = save_named_attachment(root, "bytes", "b.txt");
  ASSERT_TRUE(id.ok()) << id.message();
  EXPECT_TRUE(fs::exists(root.folder / *id));
  EXPECT_EQ(names_file(), "{\"" + kStoredId + "\":{\"name\":\"a\"");
}

TEST_F(AttachmentFilesTest, RestoringBackupAttachments) {
  EXPECT_EQ(restore_backup_attachment(root, kPngSig, kStoredId + ".png", "a.jpg").message(),
            "附件原名与实际文件类型不一致或无效");
  EXPECT_TRUE(test::list_names(root.folder).empty());

  auto id = restore_backup_attachment(root, "data", kStoredId + ".XLSX", "报价.xlsx");
  ASSERT_TRUE(id.ok()) << id.message();
  EXPECT_NE(*id, kStoredId + ".XLSX");
  EXPECT_EQ(id->substr(36), ".xlsx");
  EXPECT_EQ(read_attachment_names_file(root)->at(*id), (AttachmentMeta{"报价.xlsx", 4}));

  // A names file that does not read stops the restore, which removes its new file again.
  put("attachment-names.json", "[]");
  auto refused = restore_backup_attachment(root, "more", kStoredId, "notes");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.message(), StartsWith("附件原名记录损坏："));
  EXPECT_EQ(test::list_names(root.folder), (std::set<std::string>{*id, "attachment-names.json"}));
}

TEST_F(AttachmentFilesTest, NamesFileReading) {
  EXPECT_TRUE(read_attachment_names_file(root)->empty());
  const std::string id2 = "1f8fad5b-d9cb-469f-a165-70867728950e";
  const struct {
    const char* what;
    std::string json;
    std::string error;  // prefix of the parser's message; empty: reads
    AttachmentNames expected;
  } cases[] = {
      {"object form",
       R"({")" + kStoredId + R"(":{"name":"a.txt","size":3}})",
       "",
       {{kStoredId, {"a.txt", 3}}}},
      {"array form and unknown members",
       R"({")" + kStoredId + R"(":["a",1],")" + id2 +
           R"(":{"x":{"deep":[1]},"size":18446744073709551615,"name":"b"}})",
       "",
       {{kStoredId, {"a", 1}}, {id2, {"b", 18446744073709551615ull}}}},
      {"repeated key keeps the later",
       R"({")" + kStoredId + R"(":["a",1],")" + kStoredId + R"(":["b",2]} )",
       "",
       {{kStoredId, {"b", 2}}}},
      {"empty file", "", "x", {}},
      {"missing name", R"({"k":{"size":1}})", "missing field `name`", {}},
      {"missing size", R"({"k":{"name":"a"}})", "missing field `size`", {}},
      {"missing both names name first", R"({"k":{}})", "missing field `name`", {}},
      {"repeated member", R"({"k":{"name":"a","name":"b","size":1}})", "duplicate field `name`", {}},
      {"negative size", R"({"k":{"name":"a","size":-1}})", "invalid value", {}},
      {"fractional size", R"({"k":{"name":"a","size":1.5}})", "invalid type", {}},
      {"too large", R"({"k":{"name":"a","size":18446744073709551616}})", "invalid type", {}},
      {"short array", R"({"k":["a"]})", "invalid length 1", {}},
      {"top-level array", "[]", "invalid type", {}},
      {"trailing text", "{} x", "x", {}},
      {"byte-order mark", "\xEF\xBB\xBF{}", "x", {}},
      {"too deep",
       R"({"k":{"name":"a","size":1,"x":)" + std::string(130, '[') + std::string(130, ']') + "}}",
       "recursion limit",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("attachment-names.json", c.json);
    auto names = read_attachment_names_file(root);
    if (c.error.empty()) {
      ASSERT_TRUE(names.ok()) << names.message();
      EXPECT_EQ(*names, c.expected);
    } else {
      ASSERT_FALSE(names.ok());
      EXPECT_THAT(names.message(), StartsWith("附件原名记录损坏："));
      if (c.error != "x") {
        EXPECT_THAT(names.message(), ::testing::HasSubstr(c.error));
      }
    }
  }

  fs::remove(root.folder / "attachment-names.json");
  test::write_file(sandbox.path("elsewhere.json"), "{}");
  fs::create_symlink(sandbox.path("elsewhere.json"), root.folder / "attachment-names.json");
  EXPECT_EQ(read_attachment_names_file(root).message(), "附件不能使用符号链接，原文件已保留");
}

TEST_F(AttachmentFilesTest, NamesFileSizeLimit) {
  std::string big = "{}" + std::string(kMaxNamesFileBytes - 1, ' ');
  put("attachment-names.json", big);
  EXPECT_EQ(read_attachment_names_file(root).message(), "附件原名记录过大");
  big.pop_back();
  put("attachment-names.json", big);
  EXPECT_TRUE(read_attachment_names_file(root).ok());
}

TEST_F(AttachmentFilesTest, ListingInThePlainLayout) {
  const std::string b = "bf8fad5b-d9cb-469f-a165-70867728950e.png";
  const std::string a = "Af8fad5b-d9cb-469f-a165-70867728950e";
  put(b, "b");
  put(a, "a");
  put(".tmpAbC123", "partial");
  put(".larkwell-attachments.sqlite", "index");
  put("attachment-names.json", "{}");
  put("notes.txt", "foreign");
  auto listing = scan_attachment_folder(root);
  ASSERT_TRUE(listing.ok()) << listing.message();
  std::vector<std::string> names;
  for (const auto& e : *listing) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{a, b, "attachment-names.json"}));
  EXPECT_EQ((*listing)[0].path, root.folder / a);
  EXPECT_EQ(list_attachment_files(root)->size(), 2u);

  fs::create_symlink(root.folder / a, root.folder / kStoredId);
  EXPECT_EQ(scan_attachment_folder(root).message(), "附件不能使用符号链接，原文件已保留");
}

}  // namespace
}  // namespace larkwell
