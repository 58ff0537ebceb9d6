// The navigation settings and their sync: comparing navigations, checking the service's copy,
// deciding whether to push, merging the stages that pending tasks use (against the fake official
// service), and storing the settled state on a real store.
#include <gtest/gtest.h>

#include "records/navigation_json.h"
#include "store/settings_rows.h"
#include "store/sync.h"
#include "store/workflow_definition.h"
#include "sync/navigation_sync.h"
#include "test_support/official_fixture.h"
#include "test_support/sync_device.h"

namespace larkwell {
namespace {

WorkflowDefinition stages(std::int64_t revision, const std::vector<std::string>& ids) {
  WorkflowDefinition definition;
  definition.revision = revision;
  for (const std::string& id : ids) definition.stages.push_back({id, "阶段" + id, std::nullopt, false});
  definition.stages.front().name = "待办";
  definition.stages.back().name = "完成";
  return definition;
}

Navigation local_navigation() {
  Navigation navigation = build_navigation_snapshot(AppSettings{});
  navigation.workflow = default_workflow_definition();
  return navigation;
}

TEST(NavigationRecords, EqualityAndChecks) {
  AppSettings one, two;
  one.todo_tab_hidden = {"completed", "today"};
  two.todo_tab_hidden = {"today", "completed"};
  EXPECT_TRUE(
      navigation_equal_ignoring_revision(build_navigation_snapshot(one), build_navigation_snapshot(two)))
      << "the hidden tabs are a set";
  two.todo_tab_order = {"pending", "today", "in_progress", "completed"};
  EXPECT_FALSE(
      navigation_equal_ignoring_revision(build_navigation_snapshot(one), build_navigation_snapshot(two)));
  Navigation a = local_navigation(), b = local_navigation();
  b.workflow->revision = 9;
  EXPECT_TRUE(navigation_equal_ignoring_revision(a, b)) << "revisions differ between devices";

  struct Case {
    const char* name;
    std::uint64_t version;
    std::string label;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"the largest exact version", (std::uint64_t{1} << 53) - 1, "标签", std::nullopt},
      {"one above it", std::uint64_t{1} << 53, "标签", "导航设置格式无效"},
      {"a label of 200 characters", 1,
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "字";
         return s;
       }(),
       std::nullopt},
      {"a label of 201 characters", 1,
       [] {
         std::string s;
         for (int i = 0; i < 201; ++i) s += "字";
         return s;
       }(),
       "导航设置格式无效"},
  };
  for (const Case& c : cases) {
    Snapshot snapshot{1, c.version, local_navigation()};
    snapshot.navigation.todo_tab_labels["today"] = c.label;
    Status checked = validate_navigation_snapshot(snapshot);
    EXPECT_EQ(checked.ok(), !c.refusal) << c.name;
    if (c.refusal && !checked.ok()) {
      EXPECT_EQ(checked.message(), *c.refusal) << c.name;
    }
  }
}

TEST(NavigationRecords, WhenToPush) {
  const AccountBinding binding{"https://svc.example/", "acct-1"};
  Navigation local = local_navigation();
  Navigation changed = local;
  changed.todo_tab_order = {"pending", "today", "in_progress", "completed"};
  Navigation other = local;
  other.todo_sort_order = "added";
  struct Case {
    const char* name;
    std::optional<Baseline> baseline;
    Snapshot remote;
    Navigation compared;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"no baseline, an empty service copy that differs", std::nullopt, {1, 0, other}, local, 0},
      {"no baseline, an empty service copy that is the same",
       std::nullopt,
       {1, 0, local},
       local,
       std::nullopt},
      {"no baseline, a service copy of version 5", std::nullopt, {1, 5, other}, local, std::nullopt},
      {"unchanged since the baseline",
       Baseline{binding.base_url, binding.account_id, {1, 3, local}},
       {1, 4, other},
       local,
       std::nullopt},
      {"changed, the service copy unchanged",
       Baseline{binding.base_url, binding.account_id, {1, 3, local}},
       {1, 3, local},
       changed,
       3},
      {"changed, the service made the same change",
       Baseline{binding.base_url, binding.account_id, {1, 3, local}},
       {1, 4, changed},
       changed,
       std::nullopt},
      {"a baseline of another account",
       Baseline{binding.base_url, "acct-2", {1, 3, local}},
       {1, 3, local},
       changed,
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_navigation_push(c.compared, c.baseline, c.remote, binding), c.expected) << c.name;
  }
}

class NavigationSyncTest : public ::testing::Test {
 protected:
  void SetUp() override { fx.sign_in("acct-nav", device.folder()); }
  OfficialClient client() {
    auto built = build_official_client(device.folder(), std::chrono::seconds(40));
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  }
  AccountBinding binding() { return {fx.service.base_url(), "acct-nav"}; }
  // The outcome of a first exchange, with the service's copy replaced by one of these stages.
  NavigationSyncOutcome settled_with(const WorkflowDefinition& definition, std::uint64_t version) {
    NavigationSyncOutcome outcome;
    outcome.state = Baseline{fx.service.base_url(), "acct-nav", {1, version, local_navigation()}};
    outcome.state.snapshot.navigation.workflow = definition;
    return outcome;
  }

  test::OfficialFixture fx;
  test::SyncDevice device{fx.home.root() / "device"};
};

TEST_F(NavigationSyncTest, AFirstExchangePushesOntoAnEmptyServiceCopy) {
  auto outcome = sync_navigation_settings(client(), local_navigation(), std::nullopt, binding());
  ASSERT_TRUE(outcome.ok()) << outcome.message();
  EXPECT_TRUE(outcome->changed);
  EXPECT_FALSE(outcome->warning);
  EXPECT_EQ(outcome->state.snapshot.version, 1u);
  EXPECT_EQ(fx.service.sync().navigation("acct-nav")["todoSortOrder"], "due");

  // The service without workflow sync: the local stages stay and are not sent.
  fx.service.sync().set_families({1, 1, std::nullopt});
  auto without =
      sync_navigation_settings(client(), local_navigation(), write_baseline_json(outcome->state), binding());
  ASSERT_TRUE(without.ok()) << without.message();
  EXPECT_EQ(without->warning, std::string(kNavigationNoWorkflowWarning));
}

TEST_F(NavigationSyncTest, TheStagesOfPendingTasksAreMerged) {
  Navigation local = local_navigation();
  local.workflow = stages(7, {"pending", "progress", "A", "B", "done"});
  const WorkflowDefinition remote = stages(3, {"pending", "progress", "review", "done"});
  auto merged = merge_workflow_stages(client(), settled_with(remote, 0), local, {"A", "B", "progress"});
  ASSERT_TRUE(merged.ok()) << merged.message();
  std::vector<std::string> ids;
  for (const WorkflowStage& stage : merged->state.snapshot.navigation.workflow->stages)
    ids.push_back(stage.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"pending", "progress", "review", "A", "B", "done"}));
  EXPECT_EQ(merged->state.snapshot.navigation.workflow->revision, 8);
  EXPECT_TRUE(merged->changed);
  EXPECT_EQ(merged->warning, std::string(kStagesMergedWarning));

  struct Case {
    const char* name;
    std::set<std::string> used;
    WorkflowDefinition local_stages;
    std::uint64_t version;
    std::optional<std::string> refusal;  // none: the outcome comes back unchanged
  };
  std::vector<std::string> many = {"pending", "progress"};
  std::set<std::string> all_of_them;
  for (int i = 0; i < 17; ++i) {
    many.push_back("x" + std::to_string(i));
    all_of_them.insert(many.back());
  }
  many.push_back("done");
  const Case cases[] = {
      {"no stages used", {}, stages(1, {"pending", "progress", "A", "done"}), 1, std::nullopt},
      {"every used stage is there",
       {"review"},
       stages(1, {"pending", "progress", "A", "done"}),
       1,
       std::nullopt},
      {"a stage neither side has",
       {"Z"},
       stages(1, {"pending", "progress", "A", "done"}),
       1,
       "任务引用了未知阶段，请保留资料并检查状态设置"},
      {"a merge beyond 20 stages", all_of_them, stages(1, many), 1,
       "本机离线阶段与云端配置无法自动合并，请检查重名阶段或阶段数量；任务已保留"},
      {"another device pushed first",
       {"A"},
       stages(1, {"pending", "progress", "A", "done"}),
       0,
       "状态配置同时在另一台设备修改，离线任务与阶段已保留，请再次同步后检查"},
  };
  for (const Case& c : cases) {
    Navigation with = local_navigation();
    with.workflow = c.local_stages;
    fx.service.server().clear_log();
    auto result = merge_workflow_stages(client(), settled_with(remote, c.version), with, c.used);
    if (c.refusal) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.message(), *c.refusal) << c.name;
    } else {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.message();
      EXPECT_EQ(result->state.snapshot.navigation.workflow, remote) << c.name;
      EXPECT_TRUE(fx.service.server().requests().empty()) << c.name;
    }
  }
}

TEST_F(NavigationSyncTest, TheSettledStateIsStoredWithTheSettingsOrAlone) {
  Navigation prepared = local_navigation();
  Snapshot remote{1, 4, local_navigation()};
  remote.navigation.todo_tab_order = {"completed", "today", "pending", "in_progress"};
  remote.navigation.quick_due_options.reset();
  remote.navigation.todo_sort_order.reset();
  remote.navigation.workflow.reset();
  auto update = [&](const Navigation& p, const Baseline& outcome) {
    std::optional<Result<bool>> out;
    device.with_store(
        [&](OpenStorage& open) { out.emplace(update_navigation_sync_state(open.connection, p, outcome)); });
    return std::move(*out);
  };
  auto settings = [&] {
    std::optional<AppSettings> out;
    device.with_store([&](OpenStorage& open) { out = load_app_settings(open.connection).value(); });
    return *out;
  };

  // The same account: the synced members replace the local ones, the others stay.
  device.with_store([&](OpenStorage& open) {
    ASSERT_TRUE(update_app_settings(open.connection, nlohmann::json{{"todoSortOrder", "added"}}).ok());
  });
  prepared.todo_sort_order = "added";
  auto applied = update(prepared, Baseline{"https://svc.example/", "acct-1", remote});
  ASSERT_TRUE(applied.ok()) << applied.message();
  EXPECT_TRUE(*applied);
  EXPECT_EQ(settings().todo_tab_order, remote.navigation.todo_tab_order);
  EXPECT_EQ(settings().todo_sort_order, "added") << "no sort order from the service: the local one stays";

  // Another account whose copy lacks these members: the defaults, and the built-in stages.
  Navigation now = build_navigation_snapshot(settings());
  now.workflow = default_workflow_definition();
  remote.navigation.todo_tab_order = {"today", "pending", "completed", "in_progress"};
  auto switched = update(now, Baseline{"https://svc.example/", "acct-2", remote});
  ASSERT_TRUE(switched.ok()) << switched.message();
  EXPECT_TRUE(*switched);
  EXPECT_EQ(settings().todo_sort_order, "due");
  EXPECT_EQ(settings().quick_due_options, default_quick_due_options());

  // The user changed the tabs while the run was out: only the agreed state is stored.
  const AppSettings before = settings();
  remote.navigation.todo_tab_order = {"pending", "today", "completed", "in_progress"};
  auto raced = update(prepared, Baseline{"https://svc.example/", "acct-2", remote});
  ASSERT_TRUE(raced.ok()) << raced.message();
  EXPECT_FALSE(*raced);
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(parse_baseline(*device.sync_state("sync_navigation_state"))->snapshot, remote);
}

}  // namespace
}  // namespace larkwell
