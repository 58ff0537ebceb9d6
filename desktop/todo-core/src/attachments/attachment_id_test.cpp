#include "attachments/attachment_id.h"

#include <gtest/gtest.h>

#include <regex>

namespace larkwell {
namespace {

TEST(AttachmentId, Validation) {
  const struct {
    std::string id;
    bool valid;
  } cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E.PNG", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}.jpg", true},
      {"0f8fad5bd9cb469fa16570867728950e.pdf", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e.", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e.abcdefghij", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e.abcdefghijk", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e.tar.gz", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e.p-g", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e/.png", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e\\x", false},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {"attachment-names.json", false},
      {".tmpAb12cd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto status = validate_attachment_id(c.id);
    EXPECT_EQ(status.ok(), c.valid) << c.id;
    if (!status.ok()) {
      EXPECT_EQ(status.message(), "无效的附件标识");
    }
  }
}

TEST(AttachmentId, UuidFormsOfIdsAndTokens) {
  const std::pair<const char*, bool> cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5BD9CB469FA16570867728950E", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {"{0f8fad5bd9cb469fa16570867728950e}", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e.png", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_attachment_uuid(text), valid) << text;
}

TEST(AttachmentId, UsableExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"Report.PDF", "pdf"},
      {"archive.tar.GZ", "gz"},
      {"notes", ""},
      {".bashrc", ""},
      {"..", ""},
      {"a.", ""},
      {"a.b-c", ""},
      {"a.abcdefghijk", ""},
      {"a.abcdefghij", "abcdefghij"},
      {"dir.d/file", ""},
      {"C:\\x.y\\b.Txt", "txt"},
      {"a.报价", ""},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(lowercase_extension(name), extension) << name;
}

TEST(AttachmentId, NameMatchesId) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_TRUE(check_attachment_name_matches_id(id + ".jpg", "photo.JPG").ok());
  EXPECT_TRUE(check_attachment_name_matches_id(id, "notes").ok());
  EXPECT_TRUE(check_attachment_name_matches_id(id, "name.abcdefghijklm").ok());
  EXPECT_EQ(check_attachment_name_matches_id(id + ".png", "a.jpg").message(),
            "附件原名与实际文件类型不一致或无效");
  EXPECT_EQ(check_attachment_name_matches_id(id, std::string("a\0b", 3)).message(),
            "附件原名与实际文件类型不一致或无效");
  EXPECT_TRUE(check_attachment_name_matches_id(id, std::string(4096, 'n')).ok());
  EXPECT_FALSE(check_attachment_name_matches_id(id, std::string(4097, 'n')).ok());
  EXPECT_EQ(check_attachment_name_matches_id("bad", "a").message(), "无效的附件标识");
}

TEST(AttachmentId, NewIdsAreLowerCaseV4WithTheNamesExtension) {
  static const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}(\\.pdf)?");
  std::string with = new_attachment_id("Report.PDF");
  std::string without = new_attachment_id("notes");
  EXPECT_TRUE(std::regex_match(with, v4)) << with;
  EXPECT_EQ(with.substr(36), ".pdf");
  EXPECT_EQ(without.size(), 36u);
  EXPECT_NE(new_attachment_id("x"), new_attachment_id("x"));
}

}  // namespace
}  // namespace larkwell
