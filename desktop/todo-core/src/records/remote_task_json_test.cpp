#include "records/remote_task_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

constexpr const char* kRequiredRemoteTask =
    R"("id":"t1","customerName":"王","title":"报价","status":"pending","version":3,"updatedAt":"2024-05-01T09:00:00+08:00")";

std::string task_with(std::string_view members) {
  std::string text = "{";
  text += kRequiredRemoteTask;
  if (!members.empty()) {
    text += ',';
    text += members;
  }
  text += '}';
  return text;
}

// 26 values in declaration order, with `value` at `position`.
std::string task_array(std::size_t position = 99, std::string_view value = "") {
  const char* values[] = {"null",   "null",   "null",     "null", "null",        "null", "null",
                          "\"t1\"", "\"王\"", "\"报价\"", "null", "\"pending\"", "null", "null",
                          "null",   "null",   "null",     "null", "null",        "null", "null",
                          "null",   "null",   "3",        "null", "\"u\""};
  std::string text = "[";
  for (std::size_t i = 0; i < 26; ++i) {
    if (i) text += ',';
    text += i == position ? std::string(value) : values[i];
  }
  return text + "]";
}

TEST(RemoteTaskJson, TaskTexts) {
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {task_with(""), true},
      {task_with(
           R"("repeat":null,"note":null,"reminderRevision":null,"steps":null,"attachmentManifest":null)"),
       true},
      {task_with(R"("version":3)"), false},
      {task_with(R"("\u0069d2":"x","ID":"x","deep":{"a":[[{"b":null}],{"c":{}}]})"), true},
      {R"({"\u0069d":"t1","customerName":"","title":"","status":"archived","version":9223372036854775807,"updatedAt":""})",
       true},
      {R"({"id":"t1","customerName":"c","title":"t","status":"pending","version":-1,"updatedAt":"u"})", true},
      {R"({"id":"t1","customerName":"c","title":"t","status":"pending","version":9223372036854775808,"updatedAt":"u"})",
       false},
      {R"({"id":"t1","customerName":"c","title":"t","status":"pending","version":3.0,"updatedAt":"u"})",
       false},
      {R"({"id":"t1","customerName":"c","title":"t","status":"pending","version":1e3,"updatedAt":"u"})",
       false},
      {R"({"id":"t1","customerName":"c","title":"t","status":"pending","version":"3","updatedAt":"u"})",
       false},
      {R"({"ID":"t1","customerName":"c","title":"t","status":"pending","version":3,"updatedAt":"u"})", false},
      {R"({"id":"t1","id":"t1","customerName":"c","title":"t","status":"pending","version":3,"updatedAt":"u"})",
       false},
      {R"({"id":"t1","customerName":"c","title":null,"status":"pending","version":3,"updatedAt":"u"})",
       false},
      {R"({"id":"t1","customerName":"c","title":5,"status":"pending","version":3,"updatedAt":"u"})", false},
      {R"({"customerName":"c","title":"t","status":"pending","version":3,"updatedAt":"u"})", false},
      {R"({"id":"t1","customerName":"c","title":"t","status":"pending","version":3})", false},
      {task_with(R"("reminderRevision":1.5)"), false},
      {task_with(R"("reminderRevision":-7)"), true},
      {task_with(R"("note":1)"), false},
      {task_with(R"("repeat":null,"repeat":null)"), false},
      {task_array(), true},
      {task_array(1, "null"), true},
      {task_array().substr(0, task_array().rfind(',')) + "]", false},
      {task_array().substr(0, task_array().size() - 1) + ",null]", false},
      {"null", false},
      {"\"t1\"", false},
      {task_with("") + "x", false},
  };
  for (const Case& c : cases) {
    auto read = parse_remote_task_json(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
  }
}

TEST(RemoteTaskJson, OptionalMembersAndTheThreeStatesOfRepeat) {
  auto bare = parse_remote_task_json(task_with(""));
  ASSERT_TRUE(bare.ok()) << bare.message();
  EXPECT_FALSE(bare->repeat_given);
  EXPECT_FALSE(bare->repeat.has_value());
  EXPECT_FALSE(bare->steps.has_value());
  EXPECT_FALSE(bare->attachment_manifest.has_value());
  EXPECT_FALSE(bare->note.has_value());
  EXPECT_FALSE(bare->reminder_revision.has_value());
  EXPECT_EQ(bare->id, "t1");
  EXPECT_EQ(bare->version, 3);

  auto null_repeat = parse_remote_task_json(task_with(R"("repeat":null)"));
  ASSERT_TRUE(null_repeat.ok());
  EXPECT_TRUE(null_repeat->repeat_given);
  EXPECT_FALSE(null_repeat->repeat.has_value());

  auto array_null_repeat = parse_remote_task_json(task_array(1, "null"));
  ASSERT_TRUE(array_null_repeat.ok());
  EXPECT_TRUE(array_null_repeat->repeat_given);

  auto rule = parse_remote_task_json(task_with(
      R"("repeat":{"unit":"week","interval":2,"anchor":"2024-01-01","weekdays":[1,3],"monthDay":null,"mode":"fixed"})"));
  ASSERT_TRUE(rule.ok()) << rule.message();
  ASSERT_TRUE(rule->repeat.has_value());
  EXPECT_EQ(rule->repeat->unit, RepeatUnit::week);

  auto empty_lists = parse_remote_task_json(task_with(R"("steps":[],"attachmentManifest":[])"));
  ASSERT_TRUE(empty_lists.ok());
  ASSERT_TRUE(empty_lists->steps.has_value());
  EXPECT_TRUE(empty_lists->steps->empty());
  ASSERT_TRUE(empty_lists->attachment_manifest.has_value());
  EXPECT_TRUE(empty_lists->attachment_manifest->empty());

  auto manifest =
      parse_remote_task_json(task_with(R"("attachmentManifest":[{"id":"a1","name":"报价单.pdf"},["a2"]])"));
  ASSERT_TRUE(manifest.ok()) << manifest.message();
  EXPECT_EQ(*manifest->attachment_manifest, (std::vector<RemoteAttachment>{{"a1"}, {"a2"}}));
}

// Each nested record, with the value of its member in a task.
TEST(RemoteTaskJson, NestedRecords) {
  struct Case {
    const char* member;
    bool reads;
  };
  const Case cases[] = {
      // steps
      {R"("steps":[{"id":"s1","text":"打电话","completed":false,"note":{"x":1}}])", true},
      {R"("steps":[["s1","t",true]])", true},
      {R"("steps":[{"id":"s1","text":"t"}])", false},
      {R"("steps":[{"id":"s1","text":"t","completed":1}])", false},
      {R"("steps":[{"id":"s1","text":"t","completed":"true"}])", false},
      {R"("steps":{})", false},
      // attachment manifest
      {R"("attachmentManifest":[{"name":"x"}])", false},
      {R"("attachmentManifest":[{"id":"a","id":"a"}])", false},
      {R"("attachmentManifest":[[]])", false},
      // step completion
      {R"("stepCompletion":{"previousStatus":"in_progress","triggerStepId":"s1","extra":[1]})", true},
      {R"("stepCompletion":{"previousStatus":{"completed":null},"triggerStepId":"s1"})", true},
      {R"("stepCompletion":["pending","s1"])", true},
      {R"("stepCompletion":{"previousStatus":"Pending","triggerStepId":"s1"})", false},
      {R"("stepCompletion":{"previousStatus":" completed","triggerStepId":"s1"})", false},
      {R"("stepCompletion":{"previousStatus":{"completed":1},"triggerStepId":"s1"})", false},
      {R"("stepCompletion":{"previousStatus":{"completed":null,"pending":null},"triggerStepId":"s1"})",
       false},
      {R"("stepCompletion":{"previousStatus":"pending"})", false},
      // repeat completion
      {R"("repeatCompletion":{"childId":"c","childVersion":-5})", true},
      {R"("repeatCompletion":{"childId":"c","childVersion":2,"previousReminderAt":null})", true},
      {R"("repeatCompletion":["c",2,"2024-01-01T09:00:00+08:00"])", true},
      {R"("repeatCompletion":{"childId":"c","childVersion":9223372036854775808})", false},
      {R"("repeatCompletion":{"childId":"c","childVersion":3.0})", false},
      {R"("repeatCompletion":{"childId":"c","childVersion":"3"})", false},
      {R"("repeatCompletion":{"childId":"c","childVersion":2,"extra":null})", false},
      // repeat rule
      {R"("repeat":{"unit":"day","interval":0,"anchor":"not a date","weekdays":[],"monthDay":null,"mode":"fixed"})",
       true},
      {R"("repeat":{"unit":"day","interval":65535,"anchor":"a","weekdays":[1,1],"monthDay":{"x":[1]},"until":null,"mode":"completion"})",
       true},
      {R"("repeat":{"unit":"month","interval":100,"anchor":"a","weekdays":[255],"monthDay":"last","mode":{"fixed":null}})",
       true},
      {R"("repeat":{"unit":"day","interval":65536,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})",
       false},
      {R"("repeat":{"unit":"day","interval":-1,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})",
       false},
      {R"("repeat":{"unit":"day","interval":2.0,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})",
       false},
      {R"("repeat":{"unit":"day","interval":1,"anchor":"a","weekdays":[256],"monthDay":1,"mode":"fixed"})",
       false},
      {R"("repeat":{"unit":"day","interval":1,"anchor":"a","weekdays":[1.5],"monthDay":1,"mode":"fixed"})",
       false},
      {R"("repeat":{"unit":"day","interval":1,"anchor":"a","weekdays":null,"monthDay":1,"mode":"fixed"})",
       false},
      {R"("repeat":{"unit":"day","interval":1,"anchor":"a","weekdays":[],"mode":"fixed"})", false},
      {R"("repeat":{"unit":"day","interval":1,"anchor":"a","weekdays":[],"monthDay":1})", false},
      {R"("repeat":{"unit":"Day","interval":1,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})",
       false},
      {R"("repeat":{"unit":"day","interval":1,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed","x":1})",
       false},
      // workflow state
      {R"("workflow":{"stageId":"pending"})", true},
      {R"("workflow":["pending",null])", true},
      {R"("workflow":{"stageId":"p","startedAt":null,"history":[{"stageId":"a"},["b",null,"2024"]]})", true},
      {R"("workflow":["pending"])", false},
      {R"("workflow":{"stageId":"pending","history":null})", false},
      {R"("workflow":{"stageId":"pending","extra":1})", false},
      {R"("workflow":{"stageId":"p","history":[{"stageId":"a","extra":1}]})", false},
      {R"("workflow":{"startedAt":"x"})", false},
  };
  for (const Case& c : cases) {
    auto read = parse_remote_task_json(task_with(c.member));
    EXPECT_EQ(read.ok(), c.reads) << c.member << (read.ok() ? "" : ": " + read.message());
  }
}

TEST(RemoteTaskJson, WorkflowArrayOfStageAndNullHasEmptyHistory) {
  auto read = parse_remote_task_json(task_with(R"("workflow":["review",null])"));
  ASSERT_TRUE(read.ok()) << read.message();
  ASSERT_TRUE(read->workflow.has_value());
  EXPECT_EQ(*read->workflow, (WorkflowTaskState{"review", std::nullopt, {}}));
}

}  // namespace
}  // namespace larkwell
