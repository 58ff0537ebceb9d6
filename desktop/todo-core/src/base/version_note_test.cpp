#include "base/version_note.h"

#include <gtest/gtest.h>

#include <string>

namespace larkwell {
namespace {

TEST(VersionNote, ParsesVersionTexts) {
  struct Case {
    std::string_view text;
    bool ok;
    FileVersion version;
  };
  const Case cases[] = {
      {"0.2.17", true, {0, 2, 17, 0}},
      {"0.2.13.4", true, {0, 2, 13, 4}},
      {"65535.0.0", true, {65535, 0, 0, 0}},
      {"65536.0.0", false, {}},
      {"0.2", false, {}},
      {"0.2.17.1.1", false, {}},
      {"0.2.x", false, {}},
      {"0..2", false, {}},
      {"0.2.17.", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_file_version(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(parsed->high(), c.version.high()) << c.text;
    EXPECT_EQ(parsed->low(), c.version.low()) << c.text;
  }
}

TEST(VersionNote, BlockReadsBackAndRefusesAWrongSignature) {
  constexpr VersionNote note = version_note_of("0.2.13");
  const std::string block(reinterpret_cast<const char*>(note.block), sizeof note.block);
  const auto info = read_fixed_version_block(block);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->file_version_ms, 2u);
  EXPECT_EQ(info->file_version_ls, 0xD0000u);
  EXPECT_EQ(note.owner_size, 9u);
  EXPECT_EQ(std::string(note.owner), "Larkwell");

  EXPECT_FALSE(read_fixed_version_block(block.substr(0, 51)));
  std::string wrong = block;
  wrong[0] = 0;
  EXPECT_FALSE(read_fixed_version_block(wrong));
}

}  // namespace
}  // namespace larkwell
