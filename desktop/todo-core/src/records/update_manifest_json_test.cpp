#include "records/update_manifest_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

std::string manifest(std::string_view extra, std::string_view app_only = "") {
  std::string text =
      R"({"ok":true,"product":"larkwell","platform":"windows-x86_64","channel":"standalone","installerType":"nsis",)"
      R"("version":"0.2.18","downloadUrl":"https://u.example/downloads/larkwell/releases/a.exe","sha256":"abc",)"
      R"("byteLength":10,"releaseNotes":"说明","publishedAt":"2024-05-01T00:00:00Z")";
  if (!app_only.empty()) {
    text += R"(,"appOnly":)";
    text += app_only;
  }
  text += extra;
  text += '}';
  return text;
}

const UpdateManifest kManifest{true,
                               "larkwell",
                               "windows-x86_64",
                               "standalone",
                               "nsis",
                               "0.2.18",
                               "https://u.example/downloads/larkwell/releases/a.exe",
                               "abc",
                               10,
                               "说明",
                               "2024-05-01T00:00:00Z",
                               std::nullopt};

TEST(UpdateManifestJson, ManifestTexts) {
  const std::string array11 =
      R"([true,"larkwell","windows-x86_64","standalone","nsis","0.2.18",)"
      R"("https://u.example/downloads/larkwell/releases/a.exe","abc",10,"说明","2024-05-01T00:00:00Z")";
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {manifest(""), true},
      {manifest(R"(,"notes":{"a":[1,{}]},"Version":"9","downloadurl":"x")"), true},
      {manifest("", "null"), true},
      {array11 + "]", true},
      {array11 + ",null]", true},
      {manifest(R"(,"releaseNotes":"x")"), false},
      {manifest(R"(,"product":"larkwell")"), false},
      {manifest(R"(,"appOnly":null)", "null"), false},
      {R"([true,"larkwell","windows-x86_64","standalone","nsis","0.2.18","u","abc",10,"说明"])", false},
      {array11 + ",null,1]", false},
      {manifest("", R"({"downloadUrl":"u","sha256":"s","byteLength":1})"), false},
      {manifest("", R"(["u","s",1])"), false},
      {manifest("", R"("")"), false},
  };
  for (const Case& c : cases) {
    auto read = parse_update_manifest_json(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
    if (read.ok()) {
      EXPECT_EQ(*read, kManifest) << c.text;
    }
  }
}

TEST(UpdateManifestJson, MemberKindsAndWidths) {
  struct Case {
    const char* member;  // replaces the member of that name
    bool reads;
  };
  const Case cases[] = {
      {R"("byteLength":0)", true},
      {R"("byteLength":18446744073709551615)", true},
      {R"("byteLength":18446744073709551616)", false},
      {R"("byteLength":1.5)", false},
      {R"("byteLength":1e3)", false},
      {R"("byteLength":-1)", false},
      {R"("byteLength":-0)", false},
      {R"("byteLength":"10")", false},
      {R"("ok":false)", true},
      {R"("ok":"true")", false},
      {R"("ok":1)", false},
      {R"("releaseNotes":"")", true},
      {R"("releaseNotes":null)", false},
      {R"("publishedAt":null)", false},
      {R"("sha256":"xyz")", true},
      {R"("version":"v1")", true},
  };
  for (const Case& c : cases) {
    std::string text = manifest("");
    const std::string name = std::string(c.member).substr(0, std::string(c.member).find(':'));
    const std::size_t start = text.find(name + ":");
    ASSERT_NE(start, std::string::npos) << name;
    std::size_t end = text.find(",\"", start + 1);
    if (end == std::string::npos) end = text.size() - 1;
    text.replace(start, end - start, c.member);
    auto read = parse_update_manifest_json(text);
    EXPECT_EQ(read.ok(), c.reads) << text << (read.ok() ? "" : ": " + read.message());
  }
}

TEST(UpdateManifestJson, AppOnlyInstaller) {
  auto read = parse_update_manifest_json(manifest(
      "",
      R"({"minimumWebview2Version":"120.0.2210.91","byteLength":5,"sha256":"s","downloadUrl":"u","x":[]})"));
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->app_only, (AppOnlyInstaller{"u", "s", 5, "120.0.2210.91"}));
  read = parse_update_manifest_json(manifest("", R"(["u","s",5,"1.2.3.4"])"));
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->app_only, (AppOnlyInstaller{"u", "s", 5, "1.2.3.4"}));
}

TEST(UpdateManifestJson, ComplaintsNameTheRecords) {
  auto read = parse_update_manifest_json(
      R"([true,"larkwell","windows-x86_64","standalone","nsis","0.2.18","u","abc",10,"说明"])");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.message().find("invalid length 10, expected struct Manifest with 12 elements"),
            std::string::npos)
      << read.message();
  read = parse_update_manifest_json(manifest("", R"(["u","s",1])"));
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.message().find("struct AppOnlyInstaller with 4 elements"), std::string::npos)
      << read.message();
  EXPECT_EQ(visit_update_manifest_field_str("appOnly"), 11u);
  EXPECT_EQ(visit_update_manifest_field_str("ok"), 0u);
  EXPECT_FALSE(visit_update_manifest_field_str("Version").has_value());
}

}  // namespace
}  // namespace larkwell
