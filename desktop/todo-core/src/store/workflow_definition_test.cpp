#include "store/workflow_definition.h"

#include <gtest/gtest.h>

#include "store/preferences.h"
#include "test_support/store_fixture.h"

namespace larkwell {
namespace {

using test::StoreFixture;
using Stages = std::vector<WorkflowStage>;

WorkflowStage stage(std::string id, std::string name, bool hidden = false,
                    std::optional<WorkflowStageIcon> icon = std::nullopt) {
  return WorkflowStage{std::move(id), std::move(name), icon, hidden};
}

Stages defaults() { return default_workflow_definition().stages; }

Stages with_middle(std::vector<WorkflowStage> middle) {
  Stages stages = defaults();
  stages.insert(stages.end() - 1, middle.begin(), middle.end());
  return stages;
}

constexpr std::string_view kShape = "状态流转需保留起点、至少一个中间阶段和完成终点";
constexpr std::string_view kStage = "状态标识或名称无效，名称不能重复";

TEST(WorkflowDefinition, Validation) {
  Stages twenty = defaults();
  for (int i = 0; twenty.size() < 20; ++i)
    twenty.insert(twenty.end() - 1, stage("s" + std::to_string(i), "阶段" + std::to_string(i)));
  Stages twenty_one = twenty;
  twenty_one.insert(twenty_one.end() - 1, stage("extra", "多余"));
  Stages no_done = defaults();
  no_done.back().id = "finished";
  Stages hidden_pending = defaults();
  hidden_pending.front().hidden = true;
  Stages icon_done = defaults();
  icon_done.back().icon = WorkflowStageIcon::flag;
  Stages renamed = defaults();
  renamed[1] = stage("progress", "处理中", true, WorkflowStageIcon::clock);

  struct Case {
    const char* name;
    std::int64_t revision;
    Stages stages;
    std::string_view message;  // empty when valid
  };
  const Case cases[] = {
      {"built-in", 0, defaults(), ""},
      {"largest revision", kMaxWorkflowRevision, defaults(), ""},
      {"revision beyond it", kMaxWorkflowRevision + 1, defaults(), kShape},
      {"negative revision", -1, defaults(), kShape},
      {"two stages", 0, {defaults()[0], defaults()[2]}, kShape},
      {"twenty stages", 0, twenty, ""},
      {"twenty-one stages", 0, twenty_one, kShape},
      {"last stage not done", 0, no_done, kShape},
      {"middle stage renamed, hidden, with an icon", 0, renamed, ""},
      {"id with a blank", 0, with_middle({stage("a b", "甲")}), kStage},
      {"id with a Chinese character", 0, with_middle({stage("阶段", "甲")}), kStage},
      {"80-byte id", 0, with_middle({stage(std::string(80, 'x'), "甲")}), ""},
      {"81-byte id", 0, with_middle({stage(std::string(81, 'x'), "甲")}), kStage},
      {"16-character name", 0, with_middle({stage("a", "一二三四五六七八九十一二三四五六")}), ""},
      {"17-character name", 0, with_middle({stage("a", "一二三四五六七八九十一二三四五六七")}), kStage},
      {"name with a trailing blank", 0, with_middle({stage("a", "甲 ")}), kStage},
      {"name with a trailing ideographic space", 0, with_middle({stage("a", "甲\u3000")}), kStage},
      {"empty name", 0, with_middle({stage("a", "")}), kStage},
      {"repeated name", 0, with_middle({stage("a", "进行中")}), kStage},
      {"names differing in case", 0, with_middle({stage("a", "Review"), stage("b", "review")}), ""},
      {"repeated id", 0, with_middle({stage("progress", "再次")}), kStage},
      {"hidden pending", 0, hidden_pending, kStage},
      {"done with an icon", 0, icon_done, kStage},
      {"no progress stage", 0, {defaults()[0], stage("review", "审核"), defaults()[2]}, "需保留原进行中阶段"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status result = validate_workflow_definition(WorkflowDefinition{c.revision, c.stages});
    if (c.message.empty())
      EXPECT_TRUE(result.ok()) << result.message();
    else
      EXPECT_EQ(result.message(), c.message);
  }
}

TEST(WorkflowDefinition, ReadsTheBuiltInDefinitionUntilOneIsStored) {
  StoreFixture store;
  auto read = read_workflow_definition(store.db());
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->revision, 0);
  ASSERT_EQ(read->stages.size(), 3u);
  EXPECT_EQ(read->stages[0], stage("pending", "未开始"));
  EXPECT_EQ(read->stages[1], stage("progress", "进行中"));
  EXPECT_EQ(read->stages[2], stage("done", "已完成"));

  // The same stages again write nothing.
  auto same = set_workflow_definition(store.db(), defaults(), 0);
  ASSERT_TRUE(same.ok()) << same.message();
  EXPECT_EQ(same->revision, 0);
  EXPECT_FALSE(read_preference(store.db(), kWorkflowDefinitionKey).value());
}

TEST(WorkflowDefinition, StoredTextThatDoesNotReadOrCheck) {
  StoreFixture store;
  store.insert_preference(kWorkflowDefinitionKey, "{not json");
  EXPECT_EQ(read_workflow_definition(store.db()).message(), "本机状态流转设置损坏，请保留资料");
  store.exec(
      "UPDATE app_preferences SET value="
      "'{\"revision\":1,\"stages\":[{\"id\":\"pending\",\"name\":\"a\"},{\"id\":\"done\",\"name\":\"b\"}]}'");
  EXPECT_EQ(read_workflow_definition(store.db()).message(), kShape);
  EXPECT_EQ(set_workflow_definition(store.db(), defaults(), 1).message(), kShape);
}

TEST(WorkflowDefinition, SetRaisesTheRevisionFromTheOneTheEditorSaw) {
  StoreFixture store;
  Stages edited = with_middle({stage("review", "审核", true, WorkflowStageIcon::star)});
  edited[1].name = "处理中";
  auto stored = set_workflow_definition(store.db(), edited, 0);
  ASSERT_TRUE(stored.ok()) << stored.message();
  EXPECT_EQ(stored->revision, 1);
  auto read = read_workflow_definition(store.db());
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, *stored);

  EXPECT_EQ(set_workflow_definition(store.db(), defaults(), 0).message(), "状态设置已更新，请重新打开后修改");
  EXPECT_EQ(read_workflow_definition(store.db())->revision, 1);
  auto back = set_workflow_definition(store.db(), defaults(), 1);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->revision, 2);
  EXPECT_FALSE(store.db().in_transaction());
}

TEST(WorkflowDefinition, LargestRevisionCannotBeRaised) {
  StoreFixture store;
  WorkflowDefinition last{kMaxWorkflowRevision, defaults()};
  ASSERT_TRUE(save_workflow_definition_row(store.db(), last).ok());
  Stages edited = with_middle({stage("review", "审核")});
  EXPECT_EQ(set_workflow_definition(store.db(), edited, kMaxWorkflowRevision).message(),
            "状态设置版本已超限");
  EXPECT_EQ(adopt_workflow_definition(store.db(), WorkflowDefinition{3, edited}).message(),
            "状态设置版本已超限");
  EXPECT_EQ(*read_workflow_definition(store.db()), last);
}

TEST(WorkflowDefinition, AdoptTakesTheStagesAsTheNextLocalRevision) {
  StoreFixture store;
  Stages edited = with_middle({stage("review", "审核")});
  ASSERT_TRUE(adopt_workflow_definition(store.db(), WorkflowDefinition{40, edited}).ok());
  EXPECT_EQ(*read_workflow_definition(store.db()), (WorkflowDefinition{1, edited}));
  ASSERT_TRUE(adopt_workflow_definition(store.db(), WorkflowDefinition{41, edited}).ok());
  EXPECT_EQ(read_workflow_definition(store.db())->revision, 1) << "the same stages write nothing";
  EXPECT_EQ(adopt_workflow_definition(store.db(), WorkflowDefinition{1, {}}).message(), kShape);
}

TEST(WorkflowDefinition, StageInUseCannotBeRemoved) {
  const Stages with_review = with_middle({stage("review", "审核")});
  struct Case {
    const char* name;
    const char* workflow;
    std::string_view message;
  };
  const Case cases[] = {
      {"a deleted task stands in it", R"({"stageId":"review","startedAt":null,"history":[]})",
       "已有任务或撤销记录正在使用此阶段，不能删除"},
      {"an undo history names it",
       R"({"stageId":"done","startedAt":null,"history":[{"stageId":"review","startedAt":null,"completedAt":null}]})",
       "已有任务或撤销记录正在使用此阶段，不能删除"},
      {"a state that does not read", R"({"stageId":"review")", "任务流转记录损坏"},
      {"no task uses it", R"({"stageId":"progress","startedAt":null,"history":[]})", ""},
      {"the text null", "null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture store;
    ASSERT_TRUE(set_workflow_definition(store.db(), with_review, 0).ok());
    store.insert_task("t", {{"workflow", std::string(c.workflow)},
                            {"deleted_at", std::string("2026-01-02T00:00:00.000Z")}});
    auto removed = set_workflow_definition(store.db(), defaults(), 1);
    if (c.message.empty()) {
      EXPECT_TRUE(removed.ok()) << removed.message();
    } else {
      EXPECT_EQ(removed.message(), c.message);
      EXPECT_EQ(read_workflow_definition(store.db())->stages, with_review);
    }
  }
}

TEST(WorkflowTaskState, Validation) {
  using H = WorkflowHistoryEntry;
  std::vector<H> hundred(100, H{"pending", std::nullopt, std::nullopt});
  std::vector<H> hundred_one(101, H{"pending", std::nullopt, std::nullopt});
  struct Case {
    const char* name;
    WorkflowTaskState state;
    TodoStatus status;
    std::string_view message;
  };
  const Case cases[] = {
      {"pending", {"pending", std::nullopt, {}}, TodoStatus::pending, ""},
      {"custom stage in progress", {"review", "2026-01-01T00:00:00Z", {}}, TodoStatus::in_progress, ""},
      {"done while in progress",
       {"done", std::nullopt, {}},
       TodoStatus::in_progress,
       "任务阶段或撤销记录无效"},
      {"pending while completed",
       {"pending", std::nullopt, {}},
       TodoStatus::completed,
       "任务阶段或撤销记录无效"},
      {"bad stage id", {"a b", std::nullopt, {}}, TodoStatus::in_progress, "任务阶段或撤销记录无效"},
      {"100 history entries", {"progress", std::nullopt, hundred}, TodoStatus::in_progress, ""},
      {"101 history entries",
       {"progress", std::nullopt, hundred_one},
       TodoStatus::in_progress,
       "任务阶段或撤销记录无效"},
      {"start time not RFC 3339",
       {"progress", "2026-01-01", {}},
       TodoStatus::in_progress,
       "任务流转时间无效"},
      {"history time not RFC 3339",
       {"progress", std::nullopt, {H{"done", std::nullopt, "yesterday"}}},
       TodoStatus::in_progress,
       "任务流转时间无效"},
      {"completion on a done entry",
       {"progress", std::nullopt, {H{"done", std::nullopt, "2026-01-01T00:00:00Z"}}},
       TodoStatus::in_progress,
       ""},
      {"completion on a progress entry",
       {"done", std::nullopt, {H{"progress", std::nullopt, "2026-01-01T00:00:00Z"}}},
       TodoStatus::completed,
       "任务撤销记录无效"},
      {"bad history stage id",
       {"done", std::nullopt, {H{"", std::nullopt, std::nullopt}}},
       TodoStatus::completed,
       "任务撤销记录无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status result = validate_workflow_task_state(c.state, c.status);
    if (c.message.empty())
      EXPECT_TRUE(result.ok()) << result.message();
    else
      EXPECT_EQ(result.message(), c.message);
  }

  WorkflowTaskState state{"review", std::nullopt, {H{"pending", std::nullopt, std::nullopt}}};
  EXPECT_TRUE(check_stage_ids_in_definition(state, with_middle({stage("review", "审核")})).ok());
  EXPECT_EQ(check_stage_ids_in_definition(state, defaults()).message(),
            "任务或撤销记录引用了不存在的业务阶段");
  EXPECT_EQ(check_stage_ids_in_definition(state, {}).message(), "任务或撤销记录引用了不存在的业务阶段");
}

}  // namespace
}  // namespace larkwell
