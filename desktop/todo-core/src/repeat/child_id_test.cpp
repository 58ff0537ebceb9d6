#include "repeat/child_id.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(DeriveRepeatChildId, IsAFixedFunctionOfTheSourceUuid) {
  const std::string expected = "6cdceed8-2a0c-82ab-bca0-19d99e2d1588";
  for (const char* source : {"123e4567-e89b-42d3-a456-426614174000", "123E4567-E89B-42D3-A456-426614174000",
                             "123e4567e89b42d3a456426614174000", "{123e4567-e89b-42d3-a456-426614174000}",
                             "urn:uuid:123e4567-e89b-42d3-a456-426614174000"}) {
    auto child = derive_repeat_child_id(source);
    ASSERT_TRUE(child.ok()) << source;
    EXPECT_EQ(*child, expected) << source;
  }
}

TEST(DeriveRepeatChildId, ChainsAreFixedAndEveryLinkIsVersion8) {
  std::string id = "123e4567-e89b-42d3-a456-426614174000";
  std::vector<std::string> chain;
  for (int i = 0; i < 4; ++i) {
    id = derive_repeat_child_id(id).value();
    EXPECT_EQ(id[14], '8') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    chain.push_back(id);
  }
  EXPECT_EQ(chain[0], "6cdceed8-2a0c-82ab-bca0-19d99e2d1588");
  for (std::size_t i = 1; i < chain.size(); ++i) {
    EXPECT_NE(chain[i], chain[i - 1]);
    EXPECT_EQ(derive_repeat_child_id(chain[i - 1]).value(), chain[i]);
  }
}

TEST(DeriveRepeatChildId, RefusesTextsThatAreNotUuids) {
  for (const char* source :
       {"", "not-a-uuid", "123e4567-e89b-42d3-a456-42661417400", " 123e4567-e89b-42d3-a456-426614174000",
        "123e4567-e89b-42d3-a456-4266141740000", "g23e4567-e89b-42d3-a456-426614174000"}) {
    auto child = derive_repeat_child_id(source);
    ASSERT_FALSE(child.ok()) << source;
    EXPECT_EQ(child.message(), "重复来源标识无效");
  }
}

}  // namespace
}  // namespace larkwell
