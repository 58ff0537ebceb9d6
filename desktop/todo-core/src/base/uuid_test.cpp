#include "base/uuid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace larkwell {
namespace {

TEST(Uuid, NewIdsAreLowerCaseVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(is_hyphenated_uuid(id)) << id;
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
    for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, RandomAlphanumericUsesTheWholeAlphabet) {
  EXPECT_EQ(random_alphanumeric(0), "");
  EXPECT_EQ(random_alphanumeric(6).size(), 6u);
  std::string many = random_alphanumeric(5000);
  ASSERT_EQ(many.size(), 5000u);
  std::set<char> seen(many.begin(), many.end());
  for (char c : seen) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  EXPECT_EQ(seen.size(), 62u);  // 5000 draws miss one of 62 with a chance below 1e-30
}

TEST(Uuid, HyphenatedCheck) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"123e4567-e89b-42d3-a456-426614174000", true},
      {"6cdceed8-2a0c-82ab-bca0-19d99e2d1588", true},  // version 8, as repeat instances have
      {"123E4567-E89B-12D3-A456-426614174000", true},  // version 1, upper case
      {"00000000-0000-0000-0000-000000000000", true},
      {"123e4567e89b42d3a456426614174000", false},
      {"{123e4567-e89b-42d3-a456-426614174000}", false},
      {"123e4567-e89b-42d3-a456-42661417400", false},
      {"123e4567-e89b-42d3-a456-4266141740000", false},
      {"123e4567-e89b-42d3-a456_426614174000", false},
      {"123e4567-e89b-42d3-a456-42661417400g", false},
      {"123e4567-e89b42-d3-a456-426614174000", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_hyphenated_uuid(c.text), c.valid) << c.text;
}

TEST(Uuid, ParsesEveryWrittenFormToOneValue) {
  const std::string canonical = "123e4567-e89b-42d3-a456-426614174000";
  const char* same[] = {
      "123e4567-e89b-42d3-a456-426614174000",
      "123E4567-E89B-42D3-A456-426614174000",
      "123e4567e89b42d3a456426614174000",
      "{123e4567-e89b-42d3-a456-426614174000}",
      "urn:uuid:123e4567-e89b-42d3-a456-426614174000",
      "URN:UUID:123E4567-E89B-42D3-A456-426614174000",
  };
  for (const char* text : same) {
    auto bytes = parse_uuid(text);
    ASSERT_TRUE(bytes) << text;
    EXPECT_EQ(format_uuid(*bytes), canonical) << text;
  }
  const char* refused[] = {"",
                           "123e4567",
                           "{123e4567e89b42d3a456426614174000}",
                           "123e4567-e89b-42d3-a456-42661417400x",
                           "urn:uuid:123e4567e89b42d3a456426614174000",
                           " 123e4567-e89b-42d3-a456-426614174000"};
  for (const char* text : refused) EXPECT_FALSE(parse_uuid(text)) << text;
}

}  // namespace
}  // namespace larkwell
