#include "archive/archive_format.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(ArchiveFormatTest, FixedTexts) {
  EXPECT_EQ(kBackupReadme.size(), 912u);
  EXPECT_TRUE(kBackupReadme.ends_with("请妥善保管，本包可能包含私人资料。\r\n"));
  EXPECT_EQ(render_missing_list({}, {}), "本机引用的附件齐全。\r\n");
  EXPECT_EQ(render_missing_list({}, {}).size(), 32u);

  const std::string a = "0a8fad5b-d9cb-469f-a165-70867728950e.txt";
  const std::string b = "0b8fad5b-d9cb-469f-a165-70867728950e";
  AttachmentNames names = {{a, {"第一\r\n行\r第二\n", 3}}};
  EXPECT_EQ(render_missing_list({a, b}, names), "以下 2 个附件在备份前已不在本机，任务引用仍保留：\r\n" + a +
                                                    "  第一  行 第二 \r\n" + b + "\r\n");
}

TEST(ArchiveFormatTest, ArchiveNamesAreUniqueIgnoringCase) {
  auto id = [](char c, const char* ext) {
    return std::string(1, c) + "a8fad5b-d9cb-469f-a165-70867728950e." + ext;
  };
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // id, original name, ascending ids
    std::vector<std::string> paths;
  } cases[] = {
      {"case only",
       {{id('0', "pdf"), "Report.PDF"}, {id('1', "pdf"), "report.pdf"}},
       {"attachments/Report.PDF", "attachments/report (2).pdf"}},
      {"a numbered name is reserved",
       {{id('0', "png"), "a.png"}, {id('1', "png"), "a.png"}, {id('2', "png"), "a (2).png"}},
       {"attachments/a.png", "attachments/a (3).png", "attachments/a (2).png"}},
      {"a path keeps its last segment", {{id('0', "txt"), "C:\\x\\y/说明.txt"}}, {"attachments/说明.txt"}},
      {"no usable name", {{id('0', "png"), "???.jpg"}}, {"attachments/" + id('0', "png")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FileRecord> records;
    for (const auto& [i, name] : c.files) records.push_back({i, name, 1, std::nullopt});
    assign_archive_paths(records);
    std::vector<std::string> paths;
    for (const auto& r : records) paths.push_back(r.path.value());
    EXPECT_EQ(paths, c.paths);
  }
}

TEST(ArchiveFormatTest, NameTests) {
  const struct {
    const char* name;
    bool enclosed;
  } names[] = {
      {"tasks.json", true}, {"attachments/a.png", true}, {"a/../b", true},  {"./a", true},
      {"../a", false},      {"a/../../b", false},        {"/etc/x", false}, {"\\x", false},
      {"C:/x", false},      {"a\\..\\..\\b", false},     {"..", false},     {"a/./../..", false},
  };
  for (const auto& n : names) EXPECT_EQ(is_enclosed_name(n.name), n.enclosed) << n.name;
  EXPECT_FALSE(is_enclosed_name(std::string_view("a\0b", 3)));

  EXPECT_TRUE(is_legacy_screenshot_name("0a8fad5b-d9cb-469f-a165-70867728950e.png"));
  EXPECT_FALSE(is_legacy_screenshot_name("0A8FAD5B-D9CB-469F-A165-70867728950E.png"));
  EXPECT_FALSE(is_legacy_screenshot_name("0a8fad5bd9cb469fa16570867728950e.png"));
  EXPECT_FALSE(is_legacy_screenshot_name("0a8fad5b-d9cb-469f-a165-70867728950e.PNG"));
}

}  // namespace
}  // namespace larkwell
