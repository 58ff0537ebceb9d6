#include "attachments/names.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/text.h"

namespace larkwell {
namespace {

const std::string kNamedId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kPngName = kNamedId + ".png";

TEST(AttachmentFileNames, Validity) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"a", true},
      {std::string(240, 'a'), true},
      {std::string(241, 'a'), false},
      {std::string("a\0b", 3), false},
      {"", false},
      {"report.", false},
      {"report ", false},
      {".hidden", true},
      {".", false},
      {"..", false},
      {"NUL", false},
      {"nul.txt", false},
      {"Com3.log", false},
      {"LPT\u00B2", false},
      {"lpt\u00B9.doc", false},
      {"Con .log", false},
      {"COM0", true},
      {"LPT0", true},
      {"COM10", true},
      {"nullable.txt", true},
      {".nul", true},
      {"console", true},
      {"a\tb", false},
      {"a\u0085b", false},
      {"a\x7f"
       "b",
       false},
      {"a|b", false},
      {"a_b", true},
      {"a<b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\"b", false},
      {"a:b", false},
      {"报价单 2024.xlsx", true},
      {std::string("a\xff") + "b", false},  // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_attachment_file_name(c.name), c.valid) << c.name;
  }
  // 240 bytes of three-byte characters is still one name's worth.
  std::string cjk;
  for (int i = 0; i < 80; ++i) cjk += "报";
  EXPECT_TRUE(is_valid_attachment_file_name(cjk));
  EXPECT_FALSE(is_valid_attachment_file_name(cjk + "a"));
}

TEST(AttachmentFileNames, ReservedDeviceNames) {
  for (const char* name : {"con", "CON.txt", "Con .log", "aux", "prn.x.y", "com1", "COM9", "lpt\u00B3",
                           "com\u00B2.png", "nul\u3000.txt"})
    EXPECT_TRUE(is_reserved_device_name(name)) << name;
  for (const char* name : {"console", ".con", "com0", "lpt10", "co", "", "comx", "com\u2074"})
    EXPECT_FALSE(is_reserved_device_name(name)) << name;
}

TEST(AttachmentFileNames, FilterReplacesOnlyControlAndForbidden) {
  EXPECT_EQ(filter_file_name_chars("a:b?<>|*\"/\\c"), "a_b________c");
  EXPECT_EQ(filter_file_name_chars("tab\there\u0085\u009f"), "tab_here__");
  EXPECT_EQ(filter_file_name_chars("报价 v1.2 (终).pdf"), "报价 v1.2 (终).pdf");
  // Every bidirectional control is dropped; joiners and marks of other kinds stay.
  EXPECT_EQ(filter_file_name_chars(
                "\u061Ca\u200Eb\u200Fc\u202Ad\u202Be\u202Cf\u202Dg\u202Eh\u2066i\u2067j\u2068k\u2069"),
            "abcdefghijk");
  EXPECT_EQ(filter_file_name_chars("a\u200Db\u200Bc"), "a\u200Db\u200Bc");
}

TEST(AttachmentFileNames, Sanitize) {
  std::string long_stem(300, 'x');
  const struct {
    std::string original, id, expected;
  } cases[] = {
      {"a:b?.png", kPngName, "a_b_.png"},
      {"con.png", kPngName, "_con.png"},
      {"Com3.log.png", kPngName, "_Com3.log.png"},
      {"....png", kPngName, kPngName},
      {"photo.JPG", kPngName, kPngName},
      {"Screen Shot.PNG", kPngName, "Screen Shot.PNG"},
      {"C:\\Users\\me\\文档\\季度报价.xlsx", kNamedId + ".xlsx", "季度报价.xlsx"},
      {"/home/me/a.pdf", kNamedId + ".pdf", "a.pdf"},
      {"folder/", kNamedId, kNamedId},
      {"readme", kNamedId + ".txt", kNamedId + ".txt"},
      {"notes", kNamedId, "notes"},
      {"notes.tar.gz", kNamedId, kNamedId},  // the name has an extension, the id none
      {"notes.tar.gz", kNamedId + ".gz", "notes.tar.gz"},
      {"report. . ", kNamedId, "report"},
      {"a. .png", kPngName, "a.png"},
      {"x.png. ", kPngName, "x.png"},
      {long_stem + ".png", kPngName, std::string(180, 'x') + ".png"},
      {"LPT\u00B2.png", kPngName, "_LPT\u00B2.png"},
      {"COM0.png", kPngName, "COM0.png"},
      {"\u202Egnp.exe.png", kPngName, "gnp.exe.png"},
      {"\u202Etxt.exe", kNamedId + ".exe", "txt.exe"},
      {"invoice\u2067\u202Efdp\u2069.png", kPngName, "invoicefdp.png"},
      {"\u202E\u200F.png", kPngName, kPngName},  // nothing but controls: an empty stem
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanitize_attachment_file_name(c.original, c.id), c.expected) << c.original;

  // A long stem of three-byte characters keeps whole characters only: 60 of them are 180 bytes.
  std::string cjk;
  for (int i = 0; i < 100; ++i) cjk += "图";
  std::string kept;
  for (int i = 0; i < 60; ++i) kept += "图";
  EXPECT_EQ(sanitize_attachment_file_name(cjk + ".png", kPngName), kept + ".png");
  std::string shifted = "a" + cjk;  // 181st byte falls inside a character
  EXPECT_EQ(sanitize_attachment_file_name(shifted + ".png", kPngName), "a" + kept.substr(0, 177) + ".png");
}

TEST(AttachmentFileNames, UniqueNames) {
  std::set<std::string> taken = {"a.png"};
  EXPECT_EQ(make_unique_attachment_name("a.png", kPngName, taken, {"a.png", "a (2).png"}), "a (3).png");
  EXPECT_TRUE(taken.count("a (3).png"));

  std::set<std::string> empty;
  EXPECT_EQ(make_unique_attachment_name("a.png", kPngName, empty, {"a.png"}), "a.png");
  EXPECT_TRUE(empty.count("a.png"));

  std::set<std::string> photos;
  EXPECT_EQ(make_unique_attachment_name("photo.png", kPngName, photos, {}), "photo.png");
  EXPECT_EQ(make_unique_attachment_name("Photo.PNG", kPngName, photos, {}), "Photo (2).PNG");
  EXPECT_EQ(make_unique_attachment_name("PHOTO.png", kPngName, photos, {}), "PHOTO (3).png");

  std::set<std::string> plain = {"notes"};
  EXPECT_EQ(make_unique_attachment_name("notes", kNamedId, plain, {}), "notes (2)");
  std::set<std::string> dotted = {"v1.2"};
  EXPECT_EQ(make_unique_attachment_name("v1.2", kNamedId, dotted, {}), "v1.2 (2)");

  // Letter case is compared under full Unicode lower-casing.
  std::set<std::string> greek = {to_lowercase("ΣΟΦΙΑ.txt")};
  EXPECT_EQ(make_unique_attachment_name("σοφια.txt", kNamedId + ".txt", greek, {}), "σοφια (2).txt");
}

TEST(AttachmentFileNames, FolderListingLowerCases) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("names-" + kNamedId);
  std::filesystem::create_directories(folder);
  for (const char* name : {"Report.PDF", "照片.PNG"}) std::ofstream(folder / name) << "x";
  std::filesystem::directory_iterator listing(folder);
  std::optional<std::string> error;
  std::set<std::string> names;
  while (auto name = next_folder_file_name(listing, error)) names.insert(*name);
  EXPECT_FALSE(error);
  EXPECT_EQ(names, (std::set<std::string>{"report.pdf", "照片.png"}));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace larkwell
