#include "guard/payload_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf16.h"
#include "test_support/guard_fixture.h"

namespace larkwell::guard {
namespace {

namespace fs = std::filesystem;
using testing::GuardSandbox;

class PayloadManifest : public ::testing::Test {
 protected:
  Result<std::vector<PayloadFile>> read_bytes(std::string_view bytes) {
    testing::write_file(box.manifest(), bytes);
    return read_payload_manifest(box.manifest().string(), box.install().string());
  }
  Result<std::vector<PayloadFile>> read_members(const std::vector<std::u16string>& members) {
    box.write_manifest(members);
    return read_payload_manifest(box.manifest().string(), box.install().string());
  }
  GuardSandbox box;
};

TEST_F(PayloadManifest, RefusesSizesAndEncodings) {
  struct Case {
    std::string bytes;
    std::string_view failure;
  };
  const std::string mark = "\xFF\xFE";
  const Case cases[] = {
      {mark, "invalid manifest"},
      {mark + "a", "invalid manifest"},
      {mark + std::string(4 * 1024 * 1024 + 2 - 2, 'a'), "invalid manifest"},
      {std::string("a\0b\0", 4), "invalid manifest encoding"},
      {std::string("\xFE\xFF\0a", 4), "invalid manifest encoding"},
  };
  for (const Case& c : cases) {
    Result<std::vector<PayloadFile>> read = read_bytes(c.bytes);
    ASSERT_FALSE(read) << c.bytes.size();
    EXPECT_EQ(read.message(), c.failure) << c.bytes.size();
  }
  EXPECT_EQ(read_payload_manifest((box.root() / "missing.txt").string(), box.install().string()).message(),
            "invalid manifest");
  EXPECT_EQ(read_payload_manifest(box.install().string(), box.install().string()).message(),
            "invalid manifest");
}

TEST_F(PayloadManifest, CutsLinesAtEveryCrAndLf) {
  const std::u16string body = u"larkwell-desktop.exe\r\nuninstall.exe\n\nres\\a b.pak\r\r.hidden\\x";
  Result<std::vector<PayloadFile>> read = read_bytes(utf16le_bytes(u"\uFEFF" + body));
  ASSERT_TRUE(read) << read.message();
  std::vector<std::string> members;
  for (const PayloadFile& f : *read) members.push_back(f.member);
  EXPECT_EQ(members, (std::vector<std::string>{"larkwell-desktop.exe", "uninstall.exe", "res\\a b.pak",
                                               ".hidden\\x"}));
  EXPECT_EQ((*read)[2].path, box.install().string() + "/res/a b.pak");
}

TEST_F(PayloadManifest, ChecksEveryMember) {
  struct Case {
    std::u16string member;
    std::string_view failure;
  };
  const Case cases[] = {
      {u"a/b.dll", "invalid manifest member"},
      {u"C:\\evil.dll", "invalid manifest member"},
      {u"\\root.dll", "invalid manifest member"},
      {u"folder\\", "invalid manifest member"},
      {std::u16string(u"a\0b", 3), "invalid manifest member"},
      {std::u16string(1, char16_t(0xD800)) + u".dll", "invalid manifest member"},
      {u"a\\\\b.dll", "invalid manifest component"},
      {u"..\\outside.dll", "invalid manifest component"},
      {u"a\\..\\b.dll", "invalid manifest component"},
      {u".\\a.dll", "invalid manifest component"},
      {u"dot.\\a.dll", "invalid manifest component"},
      {u"a\\space ", "invalid manifest component"},
  };
  for (const Case& c : cases) {
    Result<std::vector<PayloadFile>> read = read_members({c.member});
    ASSERT_FALSE(read) << utf8_from_utf16(c.member).value_or("?");
    EXPECT_EQ(read.message(), c.failure) << utf8_from_utf16(c.member).value_or("?");
  }
  EXPECT_TRUE(read_members({u".config\\a.dll", u"中文\\名字.txt"}));
}

TEST_F(PayloadManifest, NeedsTheProgramAndTheUninstallerAtTheRoot) {
  box.write_manifest({u"Larkwell-Desktop.exe", u"uninstall.exe"}, false);
  EXPECT_EQ(read_payload_manifest(box.manifest().string(), box.install().string()).message(),
            "incomplete manifest");
  box.write_manifest({u"larkwell-desktop.exe", u"tools\\uninstall.exe"}, false);
  EXPECT_EQ(read_payload_manifest(box.manifest().string(), box.install().string()).message(),
            "incomplete manifest");
  // Duplicates are kept, in order.
  box.write_manifest({u"uninstall.exe", u"larkwell-desktop.exe", u"uninstall.exe"}, false);
  EXPECT_EQ(read_payload_manifest(box.manifest().string(), box.install().string())->size(), 3u);
}

TEST_F(PayloadManifest, TakesTwentyThousandMembersAndNoMore) {
  std::vector<std::u16string> members;
  for (int i = 0; i < 19998; ++i) members.push_back(u"data\\f" + utf16_from_utf8(std::to_string(i)));
  Result<std::vector<PayloadFile>> full = read_members(members);
  ASSERT_TRUE(full) << full.message();
  EXPECT_EQ(full->size(), 20000u);
  members.push_back(u"one-more");
  EXPECT_EQ(read_members(members).message(), "invalid manifest member");
}

TEST_F(PayloadManifest, RefusesAMemberBelowALink) {
  fs::create_directories(box.root() / "elsewhere");
  fs::create_directory_symlink(box.root() / "elsewhere", box.install() / "linked");
  EXPECT_EQ(read_members({u"linked\\a.dll"}).message(), "reparse target rejected");
  EXPECT_EQ(read_members({u"linked"}).message(), "reparse target rejected");
  EXPECT_TRUE(read_members({u"not-yet\\there.dll"}));
}

}  // namespace
}  // namespace larkwell::guard
