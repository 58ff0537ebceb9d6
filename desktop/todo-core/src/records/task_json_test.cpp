#include "records/task_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

Result<TodoTask> read_task(std::string_view text) {
  return json_in::read_whole<TodoTask>(text, deserialize_todo_task);
}

std::string written_task_text(const TodoTask& task) {
  std::string out;
  serialize_todo_task(task, out);
  return out;
}

TodoTask minimal_task() {
  TodoTask t;
  t.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  t.customer_name = "";
  t.title = "报价";
  t.note = "";
  t.received_at = "2024-05-01T09:00:00+08:00";
  t.updated_at = "2024-05-01T01:00:00.000Z";
  return t;
}

TodoTask full_task() {
  TodoTask t = minimal_task();
  t.workflow = WorkflowTaskState{"review", "2024-05-02T10:00:00+08:00", {{"pending", "a", "b"}}};
  RepeatRule rule;
  rule.unit = RepeatUnit::week;
  rule.interval = 2;
  rule.anchor = "2024-05-01";
  rule.weekdays = {1, 3};
  rule.month_day = 15;
  rule.until = "2024-12-31";
  rule.mode = RepeatMode::completion;
  t.repeat = rule;
  t.repeat_completion = RepeatCompletion{"child", 4, "2024-05-03T09:00:00+08:00"};
  t.repeat_source_id = "source";
  t.steps = {{"s1", "第一步", true}, {"s2", "二", false}};
  t.step_completion = StepCompletion{TodoStatus::pending, "s1"};
  t.customer_name = "张三";
  t.category = "工作";
  t.note = "note\t\"x\"";
  t.status = TodoStatus::in_progress;
  t.created_at = "2024-05-01T01:00:00.000Z";
  t.start_at = "s";
  t.due_at = "d";
  t.reminder_at = "r";
  t.reminder_revision = -3;
  t.reminder_next_at = "n";
  t.urgent_at = "u";
  t.waiting_at = "w";
  t.completed_at = "c";
  t.attachment_paths = {"a.png", "b.pdf"};
  t.archived_at = "x";
  return t;
}

constexpr const char* kMinimal =
    R"({"repeat":null,"repeatCompletion":null,"repeatSourceId":null,"id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
    R"("steps":[],"customerName":"","category":"","title":"报价","note":"","status":"pending","createdAt":"",)"
    R"("receivedAt":"2024-05-01T09:00:00+08:00","startAt":null,"dueAt":null,"reminderAt":null,"reminderRevision":0,)"
    R"("reminderNextAt":null,"urgentAt":null,"waitingAt":null,"completedAt":null,"attachmentPaths":[],)"
    R"("updatedAt":"2024-05-01T01:00:00.000Z","archivedAt":null})";

TEST(TaskJson, AbsentWorkflowAndStepCompletionAreLeftOut) {
  EXPECT_EQ(written_task_text(minimal_task()), kMinimal);
}

TEST(TaskJson, FullTaskWritesAll25MembersInOrder) {
  EXPECT_EQ(
      written_task_text(full_task()),
      R"({"workflow":{"stageId":"review","startedAt":"2024-05-02T10:00:00+08:00","history":[{"stageId":"pending","startedAt":"a","completedAt":"b"}]},)"
      R"("repeat":{"unit":"week","interval":2,"anchor":"2024-05-01","weekdays":[1,3],"monthDay":15,"until":"2024-12-31","mode":"completion"},)"
      R"("repeatCompletion":{"childId":"child","childVersion":4,"previousReminderAt":"2024-05-03T09:00:00+08:00"},)"
      R"("repeatSourceId":"source","id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
      R"("steps":[{"id":"s1","text":"第一步","completed":true},{"id":"s2","text":"二","completed":false}],)"
      R"("stepCompletion":{"previousStatus":"pending","triggerStepId":"s1"},)"
      R"("customerName":"张三","category":"工作","title":"报价","note":"note\t\"x\"","status":"in_progress",)"
      R"("createdAt":"2024-05-01T01:00:00.000Z","receivedAt":"2024-05-01T09:00:00+08:00","startAt":"s","dueAt":"d",)"
      R"("reminderAt":"r","reminderRevision":-3,"reminderNextAt":"n","urgentAt":"u","waitingAt":"w",)"
      R"("completedAt":"c","attachmentPaths":["a.png","b.pdf"],"updatedAt":"2024-05-01T01:00:00.000Z","archivedAt":"x"})");
}

TEST(TaskJson, WriteReadWriteIsByteIdentical) {
  for (const TodoTask& task : {minimal_task(), full_task()}) {
    const std::string written = written_task_text(task);
    auto read = read_task(written);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(*read, task);
    EXPECT_EQ(written_task_text(*read), written);
  }
  std::string list;
  serialize_todo_tasks({}, list);
  EXPECT_EQ(list, "[]");
  list.clear();
  serialize_todo_tasks({minimal_task(), minimal_task()}, list);
  EXPECT_EQ(list, std::string("[") + kMinimal + "," + kMinimal + "]");
}

// The required members only, as a backup might carry them.
constexpr const char* kRequiredTask =
    R"("id":"i","customerName":"c","title":"t","note":"n","status":"pending","receivedAt":"r","attachmentPaths":[],"updatedAt":"u")";

std::string object_with(std::string_view extra) {
  std::string text = std::string("{") + kRequiredTask;
  if (!extra.empty()) text += std::string(",") + std::string(extra);
  return text + "}";
}

TEST(TaskJson, ReadingObjects) {
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {object_with(""), true},
      {object_with(
           R"("dueAt":null,"urgentAt":null,"completedAt":null,"archivedAt":null,"workflow":null,"stepCompletion":null)"),
       true},
      {object_with(R"("version":7,"deletedAt":{"x":[null]})"), true},
      {R"({"id":"i","customerName":"c","title":"t","note":"n","status":{"completed":null},"receivedAt":"r","attachmentPaths":[],"updatedAt":"u"})",
       true},
      {object_with(R"("reminderRevision":-1)"), true},
      {object_with(R"("steps":null)"), false},
      {object_with(R"("category":null)"), false},
      {object_with(R"("createdAt":null)"), false},
      {object_with(R"("attachmentPaths":null)"), false},
      {object_with(R"("id":"i")"), false},
      {object_with(R"("reminderRevision":1.0)"), false},
      {object_with(R"("reminderRevision":9223372036854775808)"), false},
      {object_with(R"("title":1)"), false},
      {object_with(R"("repeat":{"unit":"day"})"), false},
      {R"({"id":"i","customerName":"c","title":"t","note":"n","status":"Pending","receivedAt":"r","attachmentPaths":[],"updatedAt":"u"})",
       false},
      {R"({"id":"i","customerName":"c","title":"t","note":"n","status":"done","receivedAt":"r","attachmentPaths":[],"updatedAt":"u"})",
       false},
      {R"({"id":"i","customerName":"c","title":"t","note":"n","status":"pending","received_at":"r","attachmentPaths":[],"updatedAt":"u"})",
       false},
      {"null", false},
      {"\"task\"", false},
  };
  for (const Case& c : cases) {
    auto task = read_task(c.text);
    EXPECT_EQ(task.ok(), c.reads) << c.text << (task.ok() ? "" : ": " + task.message());
  }

  auto defaults = read_task(object_with(""));
  ASSERT_TRUE(defaults.ok());
  EXPECT_TRUE(defaults->steps.empty());
  EXPECT_EQ(defaults->category, "");
  EXPECT_EQ(defaults->created_at, "");
  EXPECT_EQ(defaults->reminder_revision, 0);
  EXPECT_FALSE(defaults->due_at || defaults->urgent_at || defaults->completed_at || defaults->archived_at);
  auto nulls = read_task(object_with(R"("dueAt":null,"urgentAt":null,"completedAt":null,"archivedAt":null)"));
  ASSERT_TRUE(nulls.ok());
  EXPECT_EQ(*nulls, *defaults);
}

TEST(TaskJson, FailureTexts) {
  struct Case {
    std::string text;
    const char* starts;
  };
  const Case cases[] = {
      {R"({"id":"i","customerName":"c","title":"t","note":"n","status":"pending","received_at":"r","attachmentPaths":[],"updatedAt":"u"})",
       "missing field `receivedAt`"},
      {"{}", "missing field `id`"},
      {R"({"note":"n"})", "missing field `id`"},
      {object_with(R"("title":"t")"), "duplicate field `title`"},
      {object_with(R"("status":"done")"), "duplicate field `status`"},
      {R"({"id":"i","customerName":"c","title":"t","note":"n","status":"Pending"})",
       "unknown variant `Pending`, expected one of `pending`, `in_progress`, `completed`"},
      {"[]", "invalid length 4, expected struct TodoTask with 25 elements"},
      {"1", "invalid type: integer `1`, expected struct TodoTask"},
      {"", "EOF while parsing a value"},
  };
  for (const Case& c : cases) {
    auto task = read_task(c.text);
    ASSERT_FALSE(task.ok()) << c.text;
    EXPECT_EQ(task.message().rfind(c.starts, 0), 0u) << task.message();
  }
}

TEST(TaskJson, ArrayForm) {
  // The 25 values of full_task() in member order read to the same task as its object.
  const std::string array =
      R"([{"stageId":"review","startedAt":"2024-05-02T10:00:00+08:00","history":[["pending","a","b"]]},)"
      R"(["week",2,"2024-05-01",[1,3],15,"2024-12-31","completion"],["child",4,"2024-05-03T09:00:00+08:00"],)"
      R"("source","0f8fad5b-d9cb-469f-a165-70867728950e",[["s1","第一步",true],["s2","二"]],["pending","s1"],)"
      R"("张三","工作","报价","note\t\"x\"","in_progress","2024-05-01T01:00:00.000Z","2024-05-01T09:00:00+08:00",)"
      R"("s","d","r",-3,"n","u","w","c",["a.png","b.pdf"],"2024-05-01T01:00:00.000Z","x"])";
  auto task = read_task(array);
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_EQ(*task, full_task());

  auto longer = read_task(array.substr(0, array.size() - 1) + ",1]");
  ASSERT_FALSE(longer.ok());
  EXPECT_EQ(longer.message().rfind("trailing characters", 0), 0u) << longer.message();
  auto comma = read_task(array.substr(0, array.size() - 1) + ",]");
  ASSERT_FALSE(comma.ok());
  EXPECT_EQ(comma.message().rfind("trailing comma", 0), 0u) << comma.message();

  struct Short {
    const char* text;
    const char* starts;  // nullptr: reads
  };
  const Short cases[] = {
      {"[null,null,null,null]", "invalid length 4"},
      // Through id: steps default, stepCompletion absent, customerName required at 7.
      {R"([null,null,null,null,"i"])", "invalid length 7"},
      // Through receivedAt: startAt absent, then dueAt required at 15.
      {R"([null,null,null,null,"i",[],null,"c","","t","n","pending","","r"])", "invalid length 15"},
      {R"([null,null,null,null,"i",[],null,"c","","t","n","pending","","r",null,null,null,0,null,null,null,null,[],"u"])",
       "invalid length 24"},
      {R"([null,null,null,null,"i",[],null,"c","","t","n","pending","","r",null,null,null,0,null,null,null,null,[],"u",null])",
       nullptr},
  };
  for (const Short& c : cases) {
    auto read = read_task(c.text);
    if (!c.starts) {
      EXPECT_TRUE(read.ok()) << c.text << ": " << read.message();
      continue;
    }
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.message().rfind(c.starts, 0), 0u) << read.message();
  }
}

}  // namespace
}  // namespace larkwell
