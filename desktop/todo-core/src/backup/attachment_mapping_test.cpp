#include "backup/attachment_mapping.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(AttachmentMapping, RewritesInOrderOrFailsWhole) {
  const std::map<std::string, std::string> renames = {{"a.png", "x.png"}, {"b", "y"}};
  using List = std::vector<std::string>;
  EXPECT_EQ(*map_task_attachment_entries({"b", "a.png", "b"}, renames), (List{"y", "x.png", "y"}));
  EXPECT_TRUE(map_task_attachment_entries({}, {})->empty());
  EXPECT_EQ(map_task_attachment_entries({"a.png", "A.PNG"}, renames).message(), "备份缺少任务截图");
}

}  // namespace
}  // namespace larkwell
