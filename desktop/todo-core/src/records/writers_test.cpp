#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "records/attachment_meta_writer.h"
#include "records/repeat_writer.h"
#include "records/small_replies.h"
#include "records/workflow_writer.h"

namespace larkwell {
namespace {

template <class Record>
std::string written_text(void (*write)(json::Writer&, const Record&), const Record& record) {
  json::Writer out;
  write(out, record);
  return out.take();
}

RepeatRule sample_rule() {
  RepeatRule rule;
  rule.unit = RepeatUnit::month;
  rule.interval = 2;
  rule.anchor = "2024-01-31";
  rule.weekdays = {1, 5};
  rule.month_day = "last";
  rule.mode = RepeatMode::completion;
  return rule;
}

TEST(RepeatWriter, TextInMemberOrderValueInNameOrder) {
  RepeatRule rule = sample_rule();
  EXPECT_EQ(
      written_text(write_repeat_rule, rule),
      R"({"unit":"month","interval":2,"anchor":"2024-01-31","weekdays":[1,5],"monthDay":"last","until":null,"mode":"completion"})");
  EXPECT_EQ(
      json::to_text(repeat_rule_value(rule)),
      R"({"anchor":"2024-01-31","interval":2,"mode":"completion","monthDay":"last","unit":"month","until":null,"weekdays":[1,5]})");
  rule.month_day = 15;
  rule.until = "2025-01-01";
  rule.weekdays.clear();
  EXPECT_EQ(
      written_text(write_repeat_rule, rule),
      R"({"unit":"month","interval":2,"anchor":"2024-01-31","weekdays":[],"monthDay":15,"until":"2025-01-01","mode":"completion"})");
  // An object-valued month day is written back in the order it was read.
  rule.month_day = *json::parse_strict(R"({"z":1,"a":[2.5]})");
  EXPECT_NE(written_text(write_repeat_rule, rule).find(R"("monthDay":{"z":1,"a":[2.5]})"), std::string::npos);

  RepeatCompletion completion{"child", -3, std::nullopt};
  EXPECT_EQ(written_text(write_repeat_completion, completion),
            R"({"childId":"child","childVersion":-3,"previousReminderAt":null})");
  completion.previous_reminder_at = "2024-01-01T09:00:00+08:00";
  EXPECT_EQ(json::to_text(repeat_completion_value(completion)),
            R"({"childId":"child","childVersion":-3,"previousReminderAt":"2024-01-01T09:00:00+08:00"})");
}

TEST(WorkflowWriter, LeavesOutAMissingIconAndAFalseHidden) {
  WorkflowDefinition definition{
      7, {{"s1", "待处理", WorkflowStageIcon::flag, true}, {"s2", "跟进\n中", std::nullopt, false}}};
  EXPECT_EQ(
      workflow_definition_text(definition),
      "{\"revision\":7,\"stages\":[{\"id\":\"s1\",\"name\":\"待处理\",\"icon\":\"flag\",\"hidden\":true},"
      "{\"id\":\"s2\",\"name\":\"跟进\\n中\"}]}");
  EXPECT_EQ(
      json::to_text(workflow_definition_value(definition)),
      "{\"revision\":7,\"stages\":[{\"hidden\":true,\"icon\":\"flag\",\"id\":\"s1\",\"name\":\"待处理\"},"
      "{\"id\":\"s2\",\"name\":\"跟进\\n中\"}]}");
  EXPECT_EQ(workflow_definition_text(WorkflowDefinition{0, {}}), R"({"revision":0,"stages":[]})");
  EXPECT_EQ(
      written_text(write_workflow_stage, WorkflowStage{"a", "b", WorkflowStageIcon::circle_question, false}),
      R"({"id":"a","name":"b","icon":"circle-question"})");

  WorkflowTaskState state{
      "s2", "2024-01-02T00:00:00.000Z", {{"s1", std::nullopt, "2024-01-02T00:00:00.000Z"}}};
  EXPECT_EQ(
      written_text(write_workflow_task_state, state),
      R"({"stageId":"s2","startedAt":"2024-01-02T00:00:00.000Z","history":[{"stageId":"s1","startedAt":null,"completedAt":"2024-01-02T00:00:00.000Z"}]})");
  EXPECT_EQ(
      json::to_text(workflow_task_state_value(state)),
      R"({"history":[{"completedAt":"2024-01-02T00:00:00.000Z","stageId":"s1","startedAt":null}],"stageId":"s2","startedAt":"2024-01-02T00:00:00.000Z"})");
}

TEST(AttachmentMetaWriter, KeysInByteOrder) {
  AttachmentNames names{{"b-id", {"报价单.pdf", 12}}, {"a-id", {"a\"b.png", 0}}};
  EXPECT_EQ(attachment_meta_text(names),
            R"({"a-id":{"name":"a\"b.png","size":0},"b-id":{"name":"报价单.pdf","size":12}})");
  EXPECT_EQ(attachment_meta_text({}), "{}");
}

TEST(SmallReplies, WriteCompactly) {
  SmartArrangeStatus off{{false, SmartArrangeSource::official}, false, "智能整理已关闭"};
  EXPECT_EQ(
      encode_smart_arrange_status(off),
      R"({"preferences":{"enabled":false,"source":"official"},"available":false,"message":"智能整理已关闭"})");
  SmartArrangeStatus quoted{{true, SmartArrangeSource::byok}, true, "说\"好\"\n"};
  EXPECT_EQ(encode_smart_arrange_status(quoted),
            R"({"preferences":{"enabled":true,"source":"byok"},"available":true,"message":"说\"好\"\n"})");
  EXPECT_EQ(encode_float_click_settings({500, 4, 4}), R"({"intervalMs":500,"width":4.0,"height":4.0})");
  EXPECT_EQ(encode_float_click_settings({500, 8 / 1.5, 8 / 1.5}),
            R"({"intervalMs":500,"width":5.333333333333333,"height":5.333333333333333})");
}

}  // namespace
}  // namespace larkwell
