#include "records/step_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

std::string steps_text(const std::vector<TodoStep>& steps) {
  std::string out;
  serialize_todo_steps(steps, out);
  return out;
}

std::string step_completion_text(const std::optional<StepCompletion>& completion) {
  std::string out;
  serialize_optional_step_completion(completion, out);
  return out;
}

TEST(StepJson, WritesCompactMembersInOrder) {
  EXPECT_EQ(steps_text({}), "[]");
  EXPECT_EQ(steps_text({{"s1", "打电话", false}}), R"([{"id":"s1","text":"打电话","completed":false}])");
  EXPECT_EQ(
      steps_text({{"a", "line\n\"quoted\"", true}, {"", "", false}}),
      R"([{"id":"a","text":"line\n\"quoted\"","completed":true},{"id":"","text":"","completed":false}])");
  EXPECT_EQ(step_completion_text(std::nullopt), "null");
  EXPECT_EQ(step_completion_text(StepCompletion{TodoStatus::in_progress, "s1"}),
            R"({"previousStatus":"in_progress","triggerStepId":"s1"})");
}

TEST(StepJson, StepListColumnTexts) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: the text must not read
  };
  const Case cases[] = {
      {"[]", "[]"},
      {"[ ]", "[]"},
      {" [ ] \n", "[]"},
      {R"([{"id":"a","text":"t","completed":true}])", R"([{"id":"a","text":"t","completed":true}])"},
      {R"([{"id":"a","text":"t"}])", R"([{"id":"a","text":"t","completed":false}])"},
      {R"([{"note":{"x":[1,2]},"id":"a","text":"t"}])", R"([{"id":"a","text":"t","completed":false}])"},
      {R"([["a","t"]])", R"([{"id":"a","text":"t","completed":false}])"},
      {R"([["a","t",true]])", R"([{"id":"a","text":"t","completed":true}])"},
      {R"([{"id":"a","text":"line\n\"q\"\u4e2d"}])",
       R"([{"id":"a","text":"line\n\"q\"中","completed":false}])"},
      {"null", nullptr},
      {"", nullptr},
      {"{}", nullptr},
      {"[] x", nullptr},
      {"[{},]", nullptr},
      {R"([{"id":"a","text":"t"},])", nullptr},
      {R"([{"id":"a","text":"t","completed":null}])", nullptr},
      {R"([{"id":"a","text":"t","completed":1}])", nullptr},
      {R"([{"id":"a"}])", nullptr},
      {R"([{"text":"t"}])", nullptr},
      {R"([{"id":"a","id":"a","text":"t"}])", nullptr},
      {R"([{"id":"a","text":"t","note":}])", nullptr},
      {R"([["a"]])", nullptr},
      {R"([["a","t",true,1]])", nullptr},
      {R"([{"id":1,"text":"t"}])", nullptr},
  };
  for (const Case& c : cases) {
    auto steps = parse_todo_steps_json(c.text);
    if (!c.written) {
      EXPECT_FALSE(steps.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(steps.ok()) << c.text << ": " << steps.message();
    EXPECT_EQ(steps_text(*steps), c.written) << c.text;
    auto again = parse_todo_steps_json(steps_text(*steps));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *steps);
  }
}

TEST(StepJson, FailuresNameTheFaultAndPlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"([{"id":"a"}])", "missing field `text` at line 1 column 11"},
      {R"([{}])", "missing field `id` at line 1 column 3"},
      {R"([{"id":"a","id":"b","text":"t"}])", "duplicate field `id` at line 1 column 16"},
      {R"([["a"]])", "invalid length 1, expected struct TodoStep with 3 elements at line 1 column 6"},
      {R"([[]])", "invalid length 0, expected struct TodoStep with 3 elements at line 1 column 3"},
      {"null", "invalid type: null, expected a sequence at line 1 column 0"},
      {"[1]", "invalid type: integer `1`, expected struct TodoStep at line 1 column 1"},
      {"[] x", "trailing characters at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto steps = parse_todo_steps_json(c.text);
    ASSERT_FALSE(steps.ok()) << c.text;
    EXPECT_EQ(steps.message(), c.message) << c.text;
  }
}

TEST(StepJson, CompletionColumnTexts) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: the text must not read
  };
  const Case cases[] = {
      {"null", "null"},
      {" null \t", "null"},
      {R"({"previousStatus":"in_progress","triggerStepId":"s"})",
       R"({"previousStatus":"in_progress","triggerStepId":"s"})"},
      {R"({"triggerStepId":"s","previousStatus":{"completed":null},"extra":1})",
       R"({"previousStatus":"completed","triggerStepId":"s"})"},
      {R"(["pending","s"])", R"({"previousStatus":"pending","triggerStepId":"s"})"},
      {"", nullptr},
      {"nul", nullptr},
      {"null null", nullptr},
      {R"({"previousStatus":"In_Progress","triggerStepId":"s"})", nullptr},
      {R"({"previousStatus":1,"triggerStepId":"s"})", nullptr},
      {R"({"previousStatus":{},"triggerStepId":"s"})", nullptr},
      {R"({"previousStatus":{"completed":1},"triggerStepId":"s"})", nullptr},
      {R"({"previousStatus":{"completed":null,"pending":null},"triggerStepId":"s"})", nullptr},
      {R"({"previousStatus":"pending"})", nullptr},
      {R"({"triggerStepId":"s"})", nullptr},
      {R"(["pending"])", nullptr},
      {R"(["pending","s","x"])", nullptr},
  };
  for (const Case& c : cases) {
    auto completion = parse_step_completion_json(c.text);
    if (!c.written) {
      EXPECT_FALSE(completion.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(completion.ok()) << c.text << ": " << completion.message();
    EXPECT_EQ(step_completion_text(*completion), c.written) << c.text;
  }
  auto unknown = parse_step_completion_json(R"({"previousStatus":"done","triggerStepId":"s"})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(
      unknown.message(),
      "unknown variant `done`, expected one of `pending`, `in_progress`, `completed` at line 1 column 24");
  auto missing = parse_step_completion_json(R"({})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "missing field `previousStatus` at line 1 column 2");
}

}  // namespace
}  // namespace larkwell
