#include "records/todo_draft_args.h"

#include <gtest/gtest.h>

#include "json/command_args.h"
#include "json/reader.h"
#include "records/repeat_rule_args.h"
#include "records/workflow_stage_args.h"

namespace larkwell {
namespace {

json::Value arg(const std::string& body) {
  auto args = json::parse_command_args(body);
  EXPECT_TRUE(args.ok()) << body;
  return json::argument_value(*args);
}

const char* minimal = R"({"customerName":"c","title":"t","note":"n","receivedAt":"r","attachmentPaths":[]})";

TEST(TodoDraftArgs, FillsDefaultsForAbsentMembers) {
  auto draft = read_todo_draft(arg(minimal));
  ASSERT_TRUE(draft.ok()) << draft.message();
  TodoDraft expected;
  expected.customer_name = "c";
  expected.title = "t";
  expected.note = "n";
  expected.received_at = "r";
  EXPECT_EQ(*draft, expected);
  EXPECT_TRUE(std::holds_alternative<RepeatNotGiven>(draft->repeat));
}

TEST(TodoDraftArgs, KeepsTheThreeRepeatStatesApart) {
  auto absent = read_todo_draft(arg(minimal));
  auto null = read_todo_draft(arg(
      R"({"repeat":null,"customerName":"c","title":"t","note":"n","receivedAt":"r","attachmentPaths":[]})"));
  auto rule = read_todo_draft(arg(
      R"({"repeat":{"unit":"week","interval":2,"anchor":"2024-01-01","weekdays":[1,3],"monthDay":"last","until":null,"mode":"completion"},)"
      R"("customerName":"c","title":"t","note":"n","receivedAt":"r","attachmentPaths":[]})"));
  ASSERT_TRUE(absent.ok() && null.ok() && rule.ok());
  EXPECT_TRUE(std::holds_alternative<RepeatNotGiven>(absent->repeat));
  EXPECT_TRUE(std::holds_alternative<NoRepeatRule>(null->repeat));
  ASSERT_TRUE(std::holds_alternative<RepeatRule>(rule->repeat));
  const RepeatRule& r = std::get<RepeatRule>(rule->repeat);
  EXPECT_EQ(r.unit, RepeatUnit::week);
  EXPECT_EQ(r.interval, 2);
  EXPECT_EQ(r.weekdays, (std::vector<std::uint8_t>{1, 3}));
  EXPECT_EQ(r.month_day, "last");
  EXPECT_EQ(r.until, std::nullopt);
  EXPECT_EQ(r.mode, RepeatMode::completion);

  // The positional form keeps the same three states.
  auto positional_absent = read_todo_draft(arg(R"({"d":[]})")["d"]);
  auto positional_null =
      read_todo_draft(arg(R"({"d":[null,null,null,"c","","t","n","r",null,null,null,[]]})")["d"]);
  auto positional_rule = read_todo_draft(
      arg(R"({"d":[["day",1,"a",[],1,"2025-01-01","fixed"],[],"s1","c","k","t","n","r","s","d","m",["p"]]})")
          ["d"]);
  EXPECT_FALSE(positional_absent.ok());
  ASSERT_TRUE(positional_null.ok() && positional_rule.ok()) << positional_rule.message();
  EXPECT_TRUE(std::holds_alternative<NoRepeatRule>(positional_null->repeat));
  ASSERT_TRUE(std::holds_alternative<RepeatRule>(positional_rule->repeat));
  EXPECT_EQ(std::get<RepeatRule>(positional_rule->repeat).until, "2025-01-01");
  EXPECT_EQ(positional_rule->steps, std::vector<TodoStep>{});
  EXPECT_EQ(positional_rule->completed_step_id, "s1");
  EXPECT_EQ(positional_rule->category, "k");
  EXPECT_EQ(positional_rule->start_at, "s");
  EXPECT_EQ(positional_rule->due_at, "d");
  EXPECT_EQ(positional_rule->reminder_at, "m");
  EXPECT_EQ(positional_rule->attachment_paths, std::vector<std::string>{"p"});
}

TEST(TodoDraftArgs, StepsNoneDiffersFromAnEmptyList) {
  auto with = [](const std::string& steps) {
    return read_todo_draft(
        arg(R"({"customerName":"c","title":"t","note":"n","receivedAt":"r","attachmentPaths":[],"steps":)" +
            steps + "}"));
  };
  EXPECT_EQ(with("null")->steps, std::nullopt);
  EXPECT_EQ(with("[]")->steps, std::vector<TodoStep>{});
  auto steps = with(R"([{"id":"a","text":"x"},["b","y",true]])");
  ASSERT_TRUE(steps.ok());
  EXPECT_EQ(*steps->steps, (std::vector<TodoStep>{{"a", "x", false}, {"b", "y", true}}));
}

TEST(TodoDraftArgs, KeepsTextsExactlyAsSent) {
  auto draft = read_todo_draft(arg(
      R"({"customerName":"  张三 ","title":"","note":"第一行\n第二行","receivedAt":"not a date","attachmentPaths":[" a "],"category":" "})"));
  ASSERT_TRUE(draft.ok());
  EXPECT_EQ(draft->customer_name, "  张三 ");
  EXPECT_EQ(draft->title, "");
  EXPECT_EQ(draft->note, "第一行\n第二行");
  EXPECT_EQ(draft->received_at, "not a date");
  EXPECT_EQ(draft->category, " ");
  EXPECT_EQ(draft->attachment_paths, std::vector<std::string>{" a "});
}

TEST(TodoDraftArgs, ReadsStatusActionAndIcons) {
  EXPECT_EQ(*read_todo_status(arg(R"({"s":{"completed":null}})")["s"]), TodoStatus::completed);
  EXPECT_EQ(*read_reminder_action(arg(R"({"a":"start"})")["a"]), ReminderAction::start);
  auto stages = read_workflow_stages(
      arg(R"({"s":[{"id":"a","name":"b","icon":"circle-question","hidden":true},["c","d"]]})")["s"]);
  ASSERT_TRUE(stages.ok());
  EXPECT_EQ(*stages, (std::vector<WorkflowStage>{{"a", "b", WorkflowStageIcon::circle_question, true},
                                                 {"c", "d", std::nullopt, false}}));
}

json::Value content(const std::string& text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : json::Value();
}

TEST(WorkflowContent, ReadsDefinitionsStagesAndQuickDueOptions) {
  struct Case {
    const char* json;
    bool ok;
  };
  const Case definitions[] = {
      {R"({"revision":0,"stages":[]})", true},
      {R"({"stages":[],"revision":-1})", true},
      {R"({"revision":9223372036854775807,"stages":[]})", true},
      {R"({"revision":9223372036854775808,"stages":[]})", false},
      {R"({"revision":7.0,"stages":[]})", false},
      {R"({"revision":1})", false},
      {R"({"revision":1,"stages":null})", false},
      {R"({"revision":1,"stages":[],"extra":1})", false},
      {R"([1,[]])", true},
      {R"([1])", false},
      {R"({"revision":1,"stages":[{"id":"a","name":"b","icon":{"flag":{}}}]})", true},
      {R"({"revision":1,"stages":[{"id":"a","name":"b","icon":null}]})", true},
      {R"({"revision":1,"stages":[{"id":"a","name":"b","icon":"FLAG"}]})", false},
      {R"({"revision":1,"stages":[{"id":"a","name":"b","hidden":null}]})", false},
      {R"({"revision":1,"stages":[{"id":"a","name":"b"},{"id":"a","name":"b","x":1}]})", false},
      {R"({"revision":1,"stages":[["a","b"]]})", true},
      {R"({"revision":1,"stages":[["a","b",null,false,0]]})", false},
  };
  for (const auto& c : definitions) {
    EXPECT_EQ(deserialize_workflow_definition_content(content(c.json)).ok(), c.ok) << c.json;
  }
  auto definition = deserialize_workflow_definition_content(content(
      R"({"revision":3,"stages":[{"id":"a","name":"b","icon":{"flag":{}},"hidden":true},{"id":"c","name":"d"}]})"));
  ASSERT_TRUE(definition.ok());
  EXPECT_EQ(
      *definition,
      (WorkflowDefinition{3, {{"a", "b", WorkflowStageIcon::flag, true}, {"c", "d", std::nullopt, false}}}));

  const Case quick_due[] = {
      {R"({"label":"x","days":2147483647})", true},
      {R"({"label":"x","days":-2147483648})", true},
      {R"({"label":"x","days":2147483648})", false},
      {R"({"label":"x","days":-2147483649})", false},
      {R"({"label":"x","days":1.5})", false},
      {R"({"label":"x","days":1,"extra":0})", false},
      {R"(["x",1])", true},
  };
  for (const auto& c : quick_due) {
    EXPECT_EQ(deserialize_quick_due_setting_content(content(c.json)).ok(), c.ok) << c.json;
  }
  EXPECT_EQ(*deserialize_quick_due_setting_list_content(content(R"([["明天",1]])")),
            (std::vector<QuickDueSetting>{{"明天", 1}}));
}

}  // namespace
}  // namespace larkwell
