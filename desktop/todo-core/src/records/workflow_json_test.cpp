#include "records/workflow_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

std::string definition_text(const WorkflowDefinition& definition) {
  std::string out;
  serialize_workflow_definition(definition, out);
  return out;
}

std::string optional_state_text(const std::optional<WorkflowTaskState>& state) {
  if (!state) return "null";
  std::string out;
  serialize_workflow_task_state(*state, out);
  return out;
}

TEST(WorkflowJson, StagesLeaveOutNoIconAndNotHidden) {
  WorkflowDefinition definition{3,
                                {{"pending", "待处理", std::nullopt, false},
                                 {"review", "审核\n中", WorkflowStageIcon::circle_alert, true}}};
  EXPECT_EQ(definition_text(definition),
            R"({"revision":3,"stages":[{"id":"pending","name":"待处理"},)"
            R"({"id":"review","name":"审核\n中","icon":"circle-alert","hidden":true}]})");
  EXPECT_EQ(definition_text({-1, {}}), R"({"revision":-1,"stages":[]})");
}

TEST(WorkflowJson, DefinitionTexts) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: the text must not read
  };
  const Case cases[] = {
      {R"({"revision":3,"stages":[{"id":"a","name":"A"}]})",
       R"({"revision":3,"stages":[{"id":"a","name":"A"}]})"},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","icon":null,"hidden":false}]})",
       R"({"revision":3,"stages":[{"id":"a","name":"A"}]})"},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","icon":{"hourglass":null},"hidden":true}]})",
       R"({"revision":3,"stages":[{"id":"a","name":"A","icon":"hourglass","hidden":true}]})"},
      {R"([3,[["a","A","star",true],["b","B"]]])",
       R"({"revision":3,"stages":[{"id":"a","name":"A","icon":"star","hidden":true},{"id":"b","name":"B"}]})"},
      {R"({"stages":[],"revision":-1})", R"({"revision":-1,"stages":[]})"},
      {R"({"revision":3.0,"stages":[]})", nullptr},
      {R"({"revision":1e3,"stages":[]})", nullptr},
      {R"({"revision":3,"stages":[],"version":1})", nullptr},
      {R"({"revision":3})", nullptr},
      {R"({"stages":[]})", nullptr},
      {R"([3])", nullptr},
      {R"({"revision":3,"stages":null})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","hidden":null}]})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","icon":"Circle"}]})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","icon":"star-2"}]})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","icon":""}]})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","icon":{}}]})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","icon":{"star":1}}]})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","icon":{"star":null,"flag":null}}]})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","icon":3}]})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a","name":"A","extra":1}]})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a"}]})", nullptr},
      {R"({"revision":3,"stages":[{"id":"a","name":"A"},]})", nullptr},
      {R"({"revision":3,"stages":[]} x)", nullptr},
  };
  for (const Case& c : cases) {
    auto definition = parse_workflow_definition_json(c.text);
    if (!c.written) {
      EXPECT_FALSE(definition.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(definition.ok()) << c.text << ": " << definition.message();
    const std::string written = definition_text(*definition);
    EXPECT_EQ(written, c.written) << c.text;
    auto again = parse_workflow_definition_json(written);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *definition);
  }
}

TEST(WorkflowJson, EveryIconTextRoundTrips) {
  const char* names[] = {
      "circle",       "dots",        "clock",           "flag",        "star",     "checklist",
      "circle-alert", "circle-plus", "circle-question", "circle-star", "hourglass"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::string text =
        std::string(R"({"revision":0,"stages":[{"id":"a","name":"A","icon":")") + names[i] + "\"}]}";
    auto definition = parse_workflow_definition_json(text);
    ASSERT_TRUE(definition.ok()) << names[i];
    EXPECT_EQ(definition->stages[0].icon, static_cast<WorkflowStageIcon>(i));
    EXPECT_EQ(definition_text(*definition), text);
  }
  auto unknown =
      parse_workflow_definition_json(R"({"revision":0,"stages":[{"id":"a","name":"A","icon":"Circle"}]})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(
      unknown.message().rfind("unknown variant `Circle`, expected one of `circle`, `dots`, `clock`, `flag`, "
                              "`star`, `checklist`, `circle-alert`, `circle-plus`, `circle-question`, "
                              "`circle-star`, `hourglass`",
                              0),
      0u)
      << unknown.message();
  auto extra = parse_workflow_definition_json(R"({"revision":0,"stages":[],"version":1})");
  ASSERT_FALSE(extra.ok());
  EXPECT_EQ(extra.message().rfind("unknown field `version`, expected `revision` or `stages`", 0), 0u)
      << extra.message();
  auto short_array = parse_workflow_definition_json("[3]");
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(
      short_array.message().rfind("invalid length 1, expected struct WorkflowDefinition with 2 elements", 0),
      0u);
}

TEST(WorkflowJson, StateColumnTexts) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: the text must not read
  };
  const Case cases[] = {
      {"null", "null"},
      {" \tnull\r\n", "null"},
      {R"({"stageId":"pending"})", R"({"stageId":"pending","startedAt":null,"history":[]})"},
      {R"({"stageId":"p","startedAt":"t1","history":[{"stageId":"a"},{"stageId":"b","startedAt":"t0","completedAt":"t1"}]})",
       R"({"stageId":"p","startedAt":"t1","history":[{"stageId":"a","startedAt":null,"completedAt":null},)"
       R"({"stageId":"b","startedAt":"t0","completedAt":"t1"}]})"},
      {R"(["p",null])", R"({"stageId":"p","startedAt":null,"history":[]})"},
      {R"(["p","t",[["a",null,null]]])",
       R"({"stageId":"p","startedAt":"t","history":[{"stageId":"a","startedAt":null,"completedAt":null}]})"},
      {"", nullptr},
      {R"({"stageId":"p"} x)", nullptr},
      {R"({"stageId":"p","history":null})", nullptr},
      {R"({"stageId":"p","stageId":"p"})", nullptr},
      {R"({"stageId":"p","note":1})", nullptr},
      {R"({"startedAt":null})", nullptr},
      {R"({"stageId":"p","history":[{"startedAt":null}]})", nullptr},
      {R"({"stageId":"p","history":[["a",null]]})", nullptr},
      {R"(["p"])", nullptr},
      {R"(["p",null,[],1])", nullptr},
  };
  for (const Case& c : cases) {
    auto state = parse_workflow_state_json(c.text);
    if (!c.written) {
      EXPECT_FALSE(state.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(state.ok()) << c.text << ": " << state.message();
    EXPECT_EQ(optional_state_text(*state), c.written) << c.text;
  }
  // Where a state must be there, null is refused.
  EXPECT_FALSE(parse_workflow_task_state_json("null").ok());
  EXPECT_TRUE(parse_workflow_task_state_json(R"({"stageId":"p"})").ok());
}

}  // namespace
}  // namespace larkwell
