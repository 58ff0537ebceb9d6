#include "records/reminder_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

std::string reminder_text(const ReminderInstance& reminder) {
  std::string out;
  serialize_reminder_instance(reminder, out);
  return out;
}

TEST(ReminderJson, WritesEveryMemberInOrder) {
  struct Case {
    ReminderInstance reminder;
    const char* written;
  };
  const Case cases[] = {
      // Freshly planned: nothing delivered or handled yet.
      {{"i", "t", 2, "报价", "张三", "2024-05-01T09:00:00+08:00", "2024-05-01T09:00:00+08:00", "scheduled",
        std::nullopt, std::nullopt, std::nullopt},
       R"({"instanceId":"i","taskId":"t","revision":2,"title":"报价","customerName":"张三",)"
       R"("originalAt":"2024-05-01T09:00:00+08:00","nextTriggerAt":"2024-05-01T09:00:00+08:00","status":"scheduled",)"
       R"("deliveredAt":null,"handledAt":null,"action":null})"},
      // Snoozed, with an empty customer name.
      {{"i", "t", -1, "a\"b", "", "o", "later", "scheduled", std::nullopt, std::nullopt, "snooze"},
       R"({"instanceId":"i","taskId":"t","revision":-1,"title":"a\"b","customerName":"","originalAt":"o",)"
       R"("nextTriggerAt":"later","status":"scheduled","deliveredAt":null,"handledAt":null,"action":"snooze"})"},
      // Cancelled, and texts the row holds copied whatever they are.
      {{"i", "t", 0, "x", "y", "o", "n", "cancelled", "d", "h", "repeat_replaced"},
       R"({"instanceId":"i","taskId":"t","revision":0,"title":"x","customerName":"y","originalAt":"o",)"
       R"("nextTriggerAt":"n","status":"cancelled","deliveredAt":"d","handledAt":"h","action":"repeat_replaced"})"},
      {{"i", "t", 0, "x", "y", "o", "n", "odd", std::nullopt, std::nullopt, "?"},
       R"({"instanceId":"i","taskId":"t","revision":0,"title":"x","customerName":"y","originalAt":"o",)"
       R"("nextTriggerAt":"n","status":"odd","deliveredAt":null,"handledAt":null,"action":"?"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(reminder_text(c.reminder), c.written);

  std::string list;
  serialize_reminder_instances({}, list);
  EXPECT_EQ(list, "[]");
}

}  // namespace
}  // namespace larkwell
