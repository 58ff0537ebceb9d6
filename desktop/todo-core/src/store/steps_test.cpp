#include "store/steps.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/test_support/repeat_text.h"
#include "base/time.h"
#include "store/list.h"
#include "store/rows.h"
#include "store/status.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using test::StoreFixture;
using Steps = std::vector<TodoStep>;

using testing::repeat;

TEST(NormalizeSteps, Checks) {
  struct Case {
    const char* name;
    Steps input;
    std::optional<Steps> output;  // none: refused with `message`
    const char* message = "";
  };
  Steps hundred_one(101, TodoStep{"", " ", false});
  const Case cases[] = {
      {"trims Unicode white space", {{"a", "\u3000 买菜\u00a0\n", true}}, Steps{{"a", "买菜", true}}},
      {"drops blank steps unchecked", {{"", " \u3000", false}, {"b", "x", false}}, Steps{{"b", "x", false}}},
      {"101 steps even when blank", hundred_one, std::nullopt, "一条任务最多添加100个步骤"},
      {"empty id", {{"", "x", false}}, std::nullopt, "步骤标识重复或无效，请重新打开步骤"},
      {"65-byte id",
       {{std::string(65, 'i'), "x", false}},
       std::nullopt,
       "步骤标识重复或无效，请重新打开步骤"},
      {"64-byte id", {{std::string(64, 'i'), "x", false}}, Steps{{std::string(64, 'i'), "x", false}}},
      {"repeated id",
       {{"a", "x", false}, {"a", "y", false}},
       std::nullopt,
       "步骤标识重复或无效，请重新打开步骤"},
      {"id of a dropped step may repeat", {{"a", " ", false}, {"a", "y", false}}, Steps{{"a", "y", false}}},
      {"200 characters", {{"a", repeat("字", 200), false}}, Steps{{"a", repeat("字", 200), false}}},
      {"201 characters", {{"a", repeat("字", 201), false}}, std::nullopt, "每个步骤最多填写200个字"},
      {"first bad step decides",
       {{"a", repeat("x", 201), false}, {"", "y", false}},
       std::nullopt,
       "每个步骤最多填写200个字"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = normalize_steps(c.input);
    if (c.output) {
      ASSERT_TRUE(result.ok()) << result.message();
      EXPECT_EQ(*result, *c.output);
    } else {
      EXPECT_EQ(result.message(), c.message);
    }
  }
  EXPECT_TRUE(normalize_steps(Steps(100, TodoStep{"", "", false})).ok());
}

TEST(ValidateSyncedSteps, Checks) {
  const Steps done = {{"a", "x", true}, {"b", "y", true}};
  struct Case {
    const char* name;
    Steps steps;
    std::optional<StepCompletion> completion;
    TodoStatus status;
    const char* message;  // "" when valid
  };
  const Case cases[] = {
      {"plain list", {{"a", "x", false}}, std::nullopt, TodoStatus::pending, ""},
      {"untrimmed text", {{"a", "x ", false}}, std::nullopt, TodoStatus::pending, "同步步骤内容无效"},
      {"blank step", {{"a", " ", false}}, std::nullopt, TodoStatus::pending, "同步步骤内容无效"},
      {"bad id", {{"", "x", false}}, std::nullopt, TodoStatus::pending, "步骤标识重复或无效，请重新打开步骤"},
      {"completion fits", done, StepCompletion{TodoStatus::in_progress, "b"}, TodoStatus::completed, ""},
      {"completion without steps",
       {},
       StepCompletion{TodoStatus::pending, "a"},
       TodoStatus::completed,
       "同步步骤完成记录无效"},
      {"completion on open task", done, StepCompletion{TodoStatus::pending, "a"}, TodoStatus::in_progress,
       "同步步骤完成记录无效"},
      {"completion from completed", done, StepCompletion{TodoStatus::completed, "a"}, TodoStatus::completed,
       "同步步骤完成记录无效"},
      {"completion with an open step",
       {{"a", "x", true}, {"b", "y", false}},
       StepCompletion{TodoStatus::pending, "a"},
       TodoStatus::completed,
       "同步步骤完成记录无效"},
      {"completion naming no step", done, StepCompletion{TodoStatus::pending, "z"}, TodoStatus::completed,
       "同步步骤完成记录无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status result = validate_synced_steps(c.steps, c.completion, c.status);
    if (*c.message == '\0')
      EXPECT_TRUE(result.ok()) << result.message();
    else
      EXPECT_EQ(result.message(), c.message);
  }
}

// Step edits over a real store, under UTC and a zone with daylight saving time.
class StepEdits : public ::testing::TestWithParam<const char*> {
 protected:
  TodoTask load(const char* id) {
    auto task = load_live_task(store_.db(), id);
    EXPECT_TRUE(task.ok()) << task.message();
    return task.ok() ? *task : TodoTask{};
  }
  Result<TodoTask> set(const char* id, const Steps& steps,
                       std::optional<std::string> checked = std::nullopt) {
    return set_task_steps(store_.db(), id, steps, checked, std::nullopt);
  }

  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_;
  StoreFixture store_;
};

INSTANTIATE_TEST_SUITE_P(Zones, StepEdits, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(StepEdits, CheckingAStepStartsAPendingTask) {
  for (std::optional<std::string> checked : {std::optional<std::string>(), std::optional<std::string>("b")}) {
    store_.exec("DELETE FROM todo_tasks");
    store_.insert_task("t");
    auto task = set("t", {{"a", "一", false}, {"b", "二", true}, {"c", "三", false}}, checked);
    ASSERT_TRUE(task.ok()) << task.message();
    EXPECT_EQ(task->status, TodoStatus::in_progress);
    EXPECT_EQ(store_.version_of("t"), 3) << "the steps write and the start";
    EXPECT_EQ(store_.task_column("t", "steps_known"), "1");
  }
}

TEST_P(StepEdits, CheckingTheLastStepCompletesOnlyWhenNamed) {
  const Steps open = {{"a", "一", true}, {"b", "二", true}, {"c", "三", false}};
  const Steps all = {{"a", "一", true}, {"b", "二", true}, {"c", "三", true}};
  struct Case {
    const char* name;
    std::optional<std::string> checked;
    TodoStatus expected;
  };
  const Case cases[] = {
      {"named last step", std::string("c"), TodoStatus::completed},
      {"no step named", std::nullopt, TodoStatus::in_progress},
      {"named step already checked", std::string("a"), TodoStatus::in_progress},
      {"named step not in the list", std::string("z"), TodoStatus::in_progress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.exec("DELETE FROM todo_tasks");
    store_.insert_task("t", {{"status", std::string("in_progress")}, {"steps", steps_column_text(open)}});
    auto task = set("t", all, c.checked);
    ASSERT_TRUE(task.ok()) << task.message();
    EXPECT_EQ(task->status, c.expected);
    if (c.expected == TodoStatus::completed) {
      ASSERT_TRUE(task->step_completion);
      EXPECT_EQ(*task->step_completion, (StepCompletion{TodoStatus::in_progress, "c"}));
      EXPECT_EQ(store_.version_of("t"), 3) << "raised once per write";
    } else {
      EXPECT_FALSE(task->step_completion);
      EXPECT_EQ(store_.version_of("t"), 2);
    }
  }
}

TEST_P(StepEdits, CompletionRecordIsKeptOnlyForTheSameList) {
  store_.insert_task("t", {{"status", std::string("in_progress")}});
  const Steps all = {{"a", "一", true}};
  ASSERT_TRUE(set("t", {{"a", "一", false}}).ok());
  ASSERT_TRUE(set("t", all, std::string("a")).ok());
  TodoTask completed = load("t");
  ASSERT_TRUE(completed.step_completion);

  // Writing the same list again keeps the record; any change to it drops the record.
  std::string now = now_timestamp();
  auto same = write_task_steps(store_.db(), completed, all, std::nullopt, now);
  ASSERT_TRUE(same.ok()) << same.message();
  EXPECT_EQ(same->step_completion, completed.step_completion);
  auto changed = write_task_steps(store_.db(), *same, {{"a", "一二", true}}, std::nullopt, now);
  ASSERT_TRUE(changed.ok()) << changed.message();
  EXPECT_FALSE(changed->step_completion);
  EXPECT_EQ(changed->status, TodoStatus::completed);
}

TEST_P(StepEdits, Refusals) {
  store_.insert_task("done", {{"status", std::string("completed")}});
  store_.insert_task("shelved", {{"archived_at", std::string("2026-01-01T00:00:00.000Z")}});
  store_.insert_task("open");
  EXPECT_EQ(set("done", {}).message(), "请先撤回任务，再修改步骤");
  EXPECT_EQ(set("shelved", {}).message(), "请先撤回任务，再修改步骤");
  EXPECT_EQ(set("missing", {}).message(), "这条待办不存在或已删除");
  // The same instant written differently is still another text.
  EXPECT_EQ(
      set_task_steps(store_.db(), "open", {}, std::nullopt, std::string("2026-01-01T08:00:00.000+08:00"))
          .message(),
      "任务已更新，请重新打开步骤后再修改");
  EXPECT_EQ(set("open", {{"", "x", false}}).message(), "步骤标识重复或无效，请重新打开步骤");
  for (const char* id : {"done", "shelved", "open"}) EXPECT_EQ(store_.version_of(id), 1) << id;
  EXPECT_TRUE(set_task_steps(store_.db(), "open", {}, std::nullopt, std::string(test::kFixtureStamp)).ok());
}

}  // namespace
}  // namespace larkwell
