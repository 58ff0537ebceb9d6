#include "store/workflow.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/time.h"
#include "records/workflow_json.h"
#include "store/list.h"
#include "store/status.h"
#include "store/workflow_definition.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using namespace std::chrono;
using test::StoreFixture;
using H = WorkflowHistoryEntry;

// The night the clocks in New York go forward.
WallTime start_wall() { return WallTime(sys_days(2026y / 3 / 8) + 6h + 30min); }
constexpr std::string_view kStart = "2026-03-08T06:30:00.000Z";

std::string stored_state_text(const WorkflowTaskState& state) {
  std::string out;
  serialize_workflow_task_state(state, out);
  return out;
}

class StageMoves : public ::testing::TestWithParam<const char*> {
 protected:
  TodoTask load(std::string_view id) {
    auto task = load_live_task(store_.db(), id);
    EXPECT_TRUE(task.ok()) << task.message();
    return task.ok() ? *task : TodoTask{};
  }
  // A definition with two stages of the user's own after `progress`.
  void use_custom_stages() {
    std::vector<WorkflowStage> stages = default_workflow_definition().stages;
    stages.insert(stages.end() - 1, {WorkflowStage{"review", "审核", std::nullopt, false},
                                     WorkflowStage{"ship", "交付", std::nullopt, true}});
    ASSERT_TRUE(set_workflow_definition(store_.db(), stages, 0).ok());
  }

  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{start_wall()};
  StoreFixture store_;
};

INSTANTIATE_TEST_SUITE_P(Zones, StageMoves, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(StageMoves, AdvancingANewTaskGoesThroughTheBuiltInStages) {
  store_.insert_task("t");
  ASSERT_TRUE(init_task_workflow(store_.db(), "t").ok());
  EXPECT_EQ(store_.version_of("t"), 1) << "the first stage is a follow-up write";

  auto started = advance_task(store_.db(), "t", std::string(test::kFixtureStamp));
  ASSERT_TRUE(started.ok()) << started.message();
  EXPECT_EQ(started->status, TodoStatus::in_progress);
  ASSERT_TRUE(started->workflow);
  EXPECT_EQ(*started->workflow,
            (WorkflowTaskState{"progress", std::string(kStart), {H{"pending", std::nullopt, std::nullopt}}}));
  EXPECT_EQ(started->updated_at, kStart);
  EXPECT_EQ(store_.version_of("t"), 2);

  clock_.advance(minutes(45));  // past the change of the clocks
  auto done = advance_task(store_.db(), "t", std::nullopt);
  ASSERT_TRUE(done.ok()) << done.message();
  EXPECT_EQ(done->status, TodoStatus::completed);
  EXPECT_EQ(done->completed_at, "2026-03-08T07:15:00.000Z");
  EXPECT_EQ(done->workflow->started_at, std::string(kStart)) << "kept from the first move";
  EXPECT_EQ(store_.version_of("t"), 3) << "a move into done raises it once, with its status change";

  auto again = advance_task(store_.db(), "t", std::nullopt);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(store_.version_of("t"), 3);
  EXPECT_EQ(again->updated_at, done->updated_at);
}

TEST_P(StageMoves, MovesBetweenStages) {
  use_custom_stages();
  store_.insert_task("t", {{"status", std::string("in_progress")}});
  auto same = move_task_stage(store_.db(), "t", "progress", std::nullopt);
  ASSERT_TRUE(same.ok()) << same.message();
  EXPECT_EQ(store_.version_of("t"), 1) << "a move to the current stage writes nothing";

  auto review = move_task_stage(store_.db(), "t", "review", std::nullopt);
  ASSERT_TRUE(review.ok()) << review.message();
  EXPECT_EQ(review->status, TodoStatus::in_progress);
  EXPECT_EQ(store_.version_of("t"), 2);
  // Hidden stages are not skipped.
  auto ship = advance_task(store_.db(), "t", std::nullopt);
  ASSERT_TRUE(ship.ok()) << ship.message();
  EXPECT_EQ(ship->workflow->stage_id, "ship");
  EXPECT_EQ(store_.version_of("t"), 3);

  EXPECT_EQ(move_task_stage(store_.db(), "t", "gone", std::nullopt).message(),
            "目标阶段已改变，请刷新后重试");
  EXPECT_EQ(move_task_stage(store_.db(), "t", "done", std::string("2026-03-08T06:30:00.000+00:00")).message(),
            "任务已更新，请关闭后重试");
  EXPECT_EQ(store_.version_of("t"), 3);
}

TEST_P(StageMoves, StampIsNeverEarlierThanTheLastWrite) {
  // The clock went back: the task was written after "now".
  store_.insert_task("t", {{"updated_at", std::string("2026-03-09T00:00:00.999Z")}});
  auto moved = advance_task(store_.db(), "t", std::nullopt);
  ASSERT_TRUE(moved.ok()) << moved.message();
  EXPECT_EQ(moved->updated_at, "2026-03-09T00:00:01.000Z");
  EXPECT_EQ(moved->workflow->started_at, "2026-03-09T00:00:01.000Z");
  EXPECT_EQ(next_change_time("2026-03-08T06:30:00.000Z", kStart), "2026-03-08T06:30:00.001Z");
  EXPECT_EQ(next_change_time("2026-03-08T01:29:59+00:00", kStart), kStart);
  EXPECT_EQ(next_change_time("not a time", kStart), kStart);
}

TEST_P(StageMoves, HistoryKeepsTheLatestHundredEntries) {
  use_custom_stages();
  WorkflowTaskState full{"review", std::string(kStart), {}};
  for (int i = 0; i < 100; ++i)
    full.history.push_back(H{i % 2 ? "ship" : "progress", std::nullopt, std::nullopt});
  full.history.front().stage_id = "pending";
  store_.insert_task("t", {{"status", std::string("in_progress")}, {"workflow", stored_state_text(full)}});
  auto moved = move_task_stage(store_.db(), "t", "ship", std::nullopt);
  ASSERT_TRUE(moved.ok()) << moved.message();
  const auto& history = moved->workflow->history;
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history.front(), full.history[1]);
  EXPECT_EQ(history.back(), (H{"review", std::string(kStart), std::nullopt}));
}

TEST_P(StageMoves, UndoReturnsToThePreviousStage) {
  use_custom_stages();
  store_.insert_task("t");
  ASSERT_TRUE(advance_task(store_.db(), "t", std::nullopt).ok());  // progress
  ASSERT_TRUE(move_task_stage(store_.db(), "t", "review", std::nullopt).ok());
  clock_.advance(hours(1));
  ASSERT_TRUE(move_task_stage(store_.db(), "t", "done", std::nullopt).ok());
  std::int64_t version = store_.version_of("t");

  auto review = undo_stage_move(store_.db(), load("t"), now_timestamp());
  ASSERT_TRUE(review.ok()) << review.message();
  EXPECT_EQ(review->status, TodoStatus::in_progress);
  EXPECT_EQ(review->workflow->stage_id, "review");
  EXPECT_EQ(review->workflow->started_at, std::string(kStart));
  EXPECT_FALSE(review->completed_at);
  EXPECT_EQ(store_.version_of("t"), version + 1);

  // Forward into done and back again: the undo into done restores the old completion time.
  auto done = move_task_stage(store_.db(), "t", "done", std::nullopt);
  ASSERT_TRUE(done.ok()) << done.message();
  clock_.advance(hours(1));
  ASSERT_TRUE(move_task_stage(store_.db(), "t", "ship", std::nullopt).ok());
  auto redone = undo_stage_move(store_.db(), load("t"), now_timestamp());
  ASSERT_TRUE(redone.ok()) << redone.message();
  EXPECT_EQ(redone->status, TodoStatus::completed);
  EXPECT_EQ(redone->completed_at, done->completed_at);
  EXPECT_NE(redone->completed_at, redone->updated_at);

  // Setting a completed task back to pending is an undo too.
  auto reopened = set_task_status(store_.db(), "t", TodoStatus::pending);
  ASSERT_TRUE(reopened.ok()) << reopened.message();
  EXPECT_EQ(reopened->workflow->stage_id, "review");
  EXPECT_EQ(reopened->status, TodoStatus::in_progress);
}

TEST_P(StageMoves, UndoWithAnEmptyHistoryActsOnTheBuiltInStagesOnly) {
  struct Case {
    const char* name;
    const char* status;
    std::optional<std::string> workflow;
    std::optional<std::string> step_completion;
    std::string expected_stage;
    TodoStatus expected_status;
  };
  const Case cases[] = {
      {"progress goes to pending", "in_progress", std::nullopt, std::nullopt, "pending", TodoStatus::pending},
      {"done goes to pending", "completed", stored_state_text({"done", std::nullopt, {}}), std::nullopt,
       "pending", TodoStatus::pending},
      {"done goes where the step found it", "completed", std::nullopt,
       R"({"previousStatus":"in_progress","triggerStepId":"a"})", "progress", TodoStatus::in_progress},
      {"a custom stage stays", "in_progress", stored_state_text({"review", std::nullopt, {}}), std::nullopt,
       "review", TodoStatus::in_progress},
      {"pending stays", "pending", std::nullopt, std::nullopt, "pending", TodoStatus::pending},
  };
  use_custom_stages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.exec("DELETE FROM todo_tasks");
    store_.insert_task("t", {{"status", std::string(c.status)},
                             {"workflow", c.workflow ? test::SqlValue(*c.workflow) : test::SqlValue(nullptr)},
                             {"steps", std::string(R"([{"id":"a","text":"x","completed":true}])")},
                             {"step_completion", c.step_completion.value_or("null")}});
    auto undone = undo_stage_move(store_.db(), load("t"), now_timestamp());
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(current_workflow_state(*undone).stage_id, c.expected_stage);
    EXPECT_EQ(undone->status, c.expected_status);
  }
}

TEST_P(StageMoves, StatusChangesPickStages) {
  use_custom_stages();
  // In progress means the definition's second stage, whatever it is called.
  std::vector<WorkflowStage> stages = read_workflow_definition(store_.db())->stages;
  std::swap(stages[1], stages[2]);
  ASSERT_TRUE(set_workflow_definition(store_.db(), stages, 1).ok());
  store_.insert_task("t");
  auto started = set_task_status(store_.db(), "t", TodoStatus::in_progress);
  ASSERT_TRUE(started.ok()) << started.message();
  EXPECT_EQ(started->workflow->stage_id, "review");

  // A completed task with no stored state but a step completion goes back to that step's status.
  store_.insert_task(
      "s", {{"status", std::string("completed")},
            {"steps", std::string(R"([{"id":"a","text":"x","completed":true}])")},
            {"step_completion", std::string(R"({"previousStatus":"pending","triggerStepId":"a"})")}});
  auto reopened = set_task_status(store_.db(), "s", TodoStatus::pending);
  ASSERT_TRUE(reopened.ok()) << reopened.message();
  EXPECT_EQ(reopened->status, TodoStatus::pending);
  EXPECT_EQ(reopened->steps, (std::vector<TodoStep>{{"a", "x", false}}));
}

TEST_P(StageMoves, Refusals) {
  store_.insert_task("shelved", {{"archived_at", std::string("2026-03-01T00:00:00.000Z")}});
  EXPECT_EQ(advance_task(store_.db(), "shelved", std::string(test::kFixtureStamp)).message(),
            "请先恢复搁置任务，再修改进度");
  EXPECT_EQ(move_task_stage(store_.db(), "shelved", "done", std::nullopt).message(),
            "请先恢复搁置任务，再修改进度");
  EXPECT_EQ(advance_to_next_stage(store_.db(), load("shelved"), kStart).message(),
            "请先恢复搁置任务，再修改进度");
  EXPECT_EQ(advance_task(store_.db(), "missing", std::nullopt).message(), "这条待办不存在或已删除");
  EXPECT_EQ(store_.version_of("shelved"), 1);

  // Stages named by a task but no longer defined, stored behind the definition's back.
  store_.insert_preference(
      kWorkflowDefinitionKey,
      R"({"revision":5,"stages":[{"id":"pending","name":"未开始"},{"id":"progress","name":"进行中"},{"id":"done","name":"已完成"}]})");
  store_.insert_task(
      "lost",
      {{"status", std::string("in_progress")},
       {"workflow", stored_state_text({"review", std::nullopt, {H{"ship", std::nullopt, std::nullopt}}})}});
  EXPECT_EQ(advance_task(store_.db(), "lost", std::nullopt).message(), "任务阶段已改变，请检查状态设置");
  EXPECT_EQ(undo_stage_move(store_.db(), load("lost"), kStart).message(),
            "撤销目标阶段已改变，请保留任务并检查状态设置");
  EXPECT_EQ(store_.version_of("lost"), 1);
}

TEST(StageMovesWithoutWorkflowColumn, StageCommandsWaitForTheUpgrade) {
  StoreFixture store(13);
  store.insert_task("t");
  EXPECT_EQ(advance_task(store.db(), "t", std::nullopt).message(), "资料尚未完成安全升级，普通任务仍可使用");
  ASSERT_TRUE(init_task_workflow(store.db(), "t").ok());
  // The reminder action still completes the task directly.
  auto task = load_live_task(store.db(), "t");
  ASSERT_TRUE(task.ok());
  auto done = advance_to_next_stage(store.db(), *task, kStart);
  ASSERT_TRUE(done.ok()) << done.message();
  EXPECT_EQ(done->status, TodoStatus::completed);
}

TEST(StageMovesWithoutWorkflowColumn, TheColumnCountsOnceTheSameConnectionAddsIt) {
  StoreFixture store(13);
  store.insert_task("t");
  EXPECT_EQ(workflow_column_present(store.db()).value(), false);
  ASSERT_TRUE(store.db().execute("ALTER TABLE todo_tasks ADD COLUMN workflow TEXT").ok());
  EXPECT_EQ(workflow_column_present(store.db()).value(), true);
  ASSERT_TRUE(store.db().execute("ALTER TABLE todo_tasks DROP COLUMN workflow").ok());
  EXPECT_EQ(workflow_column_present(store.db()).value(), false);
}

TEST(SyncedStageStates, StateForAStatusChangeWithoutOne) {
  WorkflowTaskState review{"review", "2026-01-01T00:00:00Z", {}};
  EXPECT_FALSE(workflow_state_for_status_change(std::nullopt, TodoStatus::pending, TodoStatus::completed,
                                                std::nullopt));
  EXPECT_EQ(workflow_state_for_status_change(review, TodoStatus::in_progress, TodoStatus::in_progress,
                                             std::nullopt),
            review);
  auto done = workflow_state_for_status_change(review, TodoStatus::in_progress, TodoStatus::completed, "x");
  EXPECT_EQ(done, (WorkflowTaskState{
                      "done", "2026-01-01T00:00:00Z", {H{"review", "2026-01-01T00:00:00Z", std::nullopt}}}));
  auto reopened = workflow_state_for_status_change(*done, TodoStatus::completed, TodoStatus::in_progress,
                                                   "2026-01-02T00:00:00Z");
  EXPECT_EQ(reopened->stage_id, "progress");
  EXPECT_EQ(reopened->history.back(), (H{"done", "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"}));
}

TEST(SyncedStageStates, StoredOnlyWhenEveryStageIsKnownHere) {
  StoreFixture store;
  store.insert_task("t", {{"status", std::string("in_progress")}});
  SyncTaskRow received;
  received.id = "t";
  received.status = TodoStatus::in_progress;
  received.workflow = WorkflowTaskState{"review", std::nullopt, {}};
  EXPECT_EQ(store_synced_workflow_state(store.db(), received, std::nullopt).message(),
            "同步任务使用了尚未同步的业务阶段，请先同步状态设置");
  EXPECT_EQ(store.task_column("t", "workflow"), std::nullopt);

  received.workflow = WorkflowTaskState{"done", std::nullopt, {}};
  EXPECT_EQ(store_synced_workflow_state(store.db(), received, std::nullopt).message(),
            "任务阶段或撤销记录无效");

  received.workflow =
      WorkflowTaskState{"progress", "2026-01-01T00:00:00Z", {H{"pending", std::nullopt, std::nullopt}}};
  ASSERT_TRUE(store_synced_workflow_state(store.db(), received, std::nullopt).ok());
  EXPECT_EQ(store.task_column("t", "workflow"), stored_state_text(*received.workflow));
  EXPECT_EQ(store.version_of("t"), 1) << "version and updated_at are the caller's";

  // Without a received state, the local one follows the status change.
  auto local = load_live_task(store.db(), "t");
  ASSERT_TRUE(local.ok());
  received.workflow.reset();
  received.status = TodoStatus::completed;
  ASSERT_TRUE(store_synced_workflow_state(store.db(), received, *local).ok());
  EXPECT_EQ(load_live_task(store.db(), "t")->workflow->stage_id, "done");
}

}  // namespace
}  // namespace larkwell
