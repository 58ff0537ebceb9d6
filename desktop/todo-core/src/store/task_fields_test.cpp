#include "store/task_fields.h"

#include <gtest/gtest.h>

#include "base/test_support/message_of.h"
#include "json/reader.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using testing::message_of;

RepeatRule daily_until(std::optional<std::string> until) {
  RepeatRule rule;
  rule.unit = RepeatUnit::day;
  rule.interval = 1;
  rule.anchor = "2026-03-01";
  rule.month_day = json::parse_strict("1").value();
  rule.until = std::move(until);
  return rule;
}

TodoDraft good_draft() {
  TodoDraft draft;
  draft.customer_name = "客户";
  draft.title = "写报告";
  draft.received_at = "2026-03-01T09:00:00+08:00";
  return draft;
}

class TaskFields : public ::testing::TestWithParam<const char*> {
 protected:
  test::ScopedTimeZone zone_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Zones, TaskFields, ::testing::ValuesIn(test::kTestTimeZones));

// Each case breaks one field more than the one before; the first broken field in check order wins.
TEST_P(TaskFields, FirstFailingFieldInCheckOrderWins) {
  struct Case {
    const char* breaks;
    void (*apply)(TodoDraft&);
    std::string_view expected;
  } cases[] = {
      {"reminder", [](TodoDraft& d) { d.reminder_at = "tomorrow"; }, kReminderAtInvalidMessage},
      {"due", [](TodoDraft& d) { d.due_at = "2026-03-05"; }, kDueAtInvalidMessage},
      {"received", [](TodoDraft& d) { d.received_at = "2026-03-01"; }, kReceivedAtInvalidMessage},
      {"title", [](TodoDraft& d) { d.title = "\u3000 \u00a0"; }, kTitleMissingMessage},
      {"steps",
       [](TodoDraft& d) {
         d.steps = std::vector<TodoStep>{{"a", "一", false}, {"a", "二", false}};
       },
       "步骤标识重复或无效，请重新打开步骤"},
      // The rule is checked first, with the (already broken) due time.
      {"repeat", [](TodoDraft& d) { d.repeat = daily_until(std::nullopt); }, "重复任务交付日期无效"},
  };
  TodoDraft draft = good_draft();
  ASSERT_TRUE(check_task_fields(draft).ok());
  for (const Case& c : cases) {
    c.apply(draft);
    EXPECT_EQ(message_of(check_task_fields(draft)), c.expected) << "after breaking " << c.breaks;
  }
}

TEST_P(TaskFields, RepeatRuleNeedsAFittingDueTime) {
  TodoDraft draft = good_draft();
  draft.repeat = daily_until("2026-03-04");
  EXPECT_EQ(message_of(check_task_fields(draft)), "这条重复任务需要交付日期，请使用新版修改重复任务日期");
  draft.due_at = "2026-03-05T12:00:00Z";
  EXPECT_EQ(message_of(check_task_fields(draft)), "重复截止日期不能早于当前交付日期");
  draft.due_at = "2026-03-04T12:00:00Z";
  EXPECT_TRUE(check_task_fields(draft).ok());
  // A cleared rule is not checked at all.
  draft.repeat = NoRepeatRule{};
  draft.due_at.reset();
  EXPECT_TRUE(check_task_fields(draft).ok());
}

TEST_P(TaskFields, TrimsTextsCutsTheCategoryAndKeepsTimesAsSent) {
  TodoDraft draft = good_draft();
  draft.customer_name = "\u3000 客户甲 \u00a0";
  draft.title = "\u3000写报告\u3000";
  draft.note = "\n 备注 \t";
  draft.category = " " + std::string("一二三四五六七八九十一二三四五六七八九十一二三四五六") + " ";
  draft.start_at = "whenever";                   // not checked
  draft.due_at = "2026-02-28T23:00:00.5-05:00";  // before the received time: accepted
  draft.reminder_at = "2020-01-01t00:00:00z";
  draft.steps = std::vector<TodoStep>{{"s1", " 一步 ", true}, {"s2", "\u3000", false}};
  draft.attachment_paths = {"b", "a", "b"};
  auto checked = check_task_fields(draft);
  ASSERT_TRUE(checked.ok()) << checked.message();
  EXPECT_EQ(checked->customer_name, "客户甲");
  EXPECT_EQ(checked->title, "写报告");
  EXPECT_EQ(checked->note, "备注");
  EXPECT_EQ(checked->category, "一二三四五六七八九十一二三四五六七八九十一二三四");
  EXPECT_EQ(checked->received_at, draft.received_at);
  EXPECT_EQ(checked->start_at, draft.start_at);
  EXPECT_EQ(checked->due_at, draft.due_at);
  EXPECT_EQ(checked->reminder_at, draft.reminder_at);
  EXPECT_EQ(checked->steps, (std::vector<TodoStep>{{"s1", "一步", true}}));
  EXPECT_EQ(checked->attachment_paths, draft.attachment_paths);
}

TEST_P(TaskFields, TimesMustBeFullDateTimesWithOffset) {
  for (const char* text :
       {"2026-03-01T09:00", "2026-03-01 09:00:00", "2026-02-30T09:00:00Z", "", " 2026-03-01T09:00:00Z"}) {
    TodoDraft draft = good_draft();
    draft.received_at = text;
    EXPECT_EQ(message_of(check_task_fields(draft)), "接收日期无效，请重新选择") << text;
  }
  TodoDraft draft = good_draft();
  draft.received_at = "2026-03-01 09:00:00+08:00";
  EXPECT_TRUE(check_task_fields(draft).ok());
}

}  // namespace
}  // namespace larkwell
