// Two data folders signed in to one account against one fake official service: tasks made,
// edited, completed (a repeating one too) and deleted on either device reach the other through
// whole sync runs, an edit of one field on both sides keeps the later one as a conflict copy, and
// a service that fails in the middle of a run changes nothing locally.
#include <gtest/gtest.h>

#include <thread>

#include "base/time.h"
#include "repeat/child_id.h"
#include "store/settings_rows.h"
#include "store/sync.h"
#include "sync/sync_run.h"
#include "test_support/official_fixture.h"
#include "test_support/sync_device.h"

namespace larkwell {
namespace {

using test::SyncDevice;
using testing::ScriptedAnswer;

class SyncDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    for (SyncDevice* device : {&a, &b}) {
      fx.sign_in("acct-sync", device->folder());
      device->set_sync_enabled(true);
    }
  }

  // Both devices' runs, each answering a report.
  SyncReport run(SyncDevice& device) {
    Result<SyncReport> report = device.sync();
    EXPECT_TRUE(report.ok()) << report.message();
    return report.ok() ? *report : SyncReport{};
  }

  // Moves the clock on, so that the next local change carries a later stamp than the last one.
  void later() { clock.advance(std::chrono::seconds(2)); }

  test::OfficialFixture fx;
  ScopedTestClock clock{std::chrono::system_clock::now()};
  SyncDevice a{fx.home.root() / "device-a"};
  SyncDevice b{fx.home.root() / "device-b"};
};

TEST_F(SyncDevices, TasksTravelBothWays) {
  const TodoTask quote = a.create("报价单");
  SyncReport first = run(a);
  EXPECT_EQ(first.pushed, 1u);
  EXPECT_EQ(first.conflicts, 0u);
  ASSERT_TRUE(fx.service.sync().task("acct-sync", quote.id));

  SyncReport pulled = run(b);
  EXPECT_EQ(pulled.pushed, 0u);
  EXPECT_EQ(pulled.applied_remote, 1u);
  ASSERT_TRUE(b.task(quote.id));
  EXPECT_EQ(b.task(quote.id)->title, "报价单");

  later();
  b.edit_title(quote.id, "报价单（第二版）");
  later();
  b.complete(quote.id);
  const TodoTask call = b.create("回电话");
  SyncReport from_b = run(b);
  EXPECT_EQ(from_b.pushed, 2u);

  SyncReport to_a = run(a);
  EXPECT_EQ(to_a.applied_remote, 2u);
  std::optional<SyncTaskRow> on_a = a.task(quote.id);
  ASSERT_TRUE(on_a);
  EXPECT_EQ(on_a->title, "报价单（第二版）");
  EXPECT_EQ(on_a->status, TodoStatus::completed);
  EXPECT_EQ(*on_a, *b.task(quote.id)) << "the same row on both devices";
  ASSERT_TRUE(a.task(call.id));

  later();
  a.remove(call.id);
  EXPECT_EQ(run(a).pushed, 1u) << "only the change since the last push";
  run(b);
  ASSERT_TRUE(b.task(call.id));
  EXPECT_TRUE(b.task(call.id)->deleted_at) << "a deletion reaches the other device as one";

  // Nothing changed anywhere: nothing is sent, nothing new is applied.
  SyncReport quiet = run(b);
  EXPECT_EQ(quiet.pushed, 0u);
  EXPECT_EQ(quiet.applied_remote, 0u);
  EXPECT_EQ(quiet.navigation_warning, std::nullopt) << "the navigation settled too";
}

TEST_F(SyncDevices, ACompletedRepeatingTaskBringsItsNextInstance) {
  TodoDraft draft = test::simple_draft("每日巡检");
  RepeatRule rule;
  rule.unit = RepeatUnit::day;
  rule.interval = 1;
  const Date today = local_date(to_time_point(wall_now()));
  rule.anchor = format_date(today);
  rule.month_day = static_cast<unsigned>(today.day());
  draft.repeat = rule;
  draft.due_at = format_local_timestamp(to_time_point(wall_now()) + std::chrono::hours(2));
  const TodoTask daily = a.create(draft);
  run(a);
  run(b);
  ASSERT_TRUE(b.task(daily.id));

  later();
  b.complete(daily.id);
  const std::string next = derive_repeat_child_id(daily.id).value();
  ASSERT_TRUE(b.task(next)) << "completing the repeating task made its next instance";
  EXPECT_EQ(run(b).pushed, 2u);

  run(a);
  std::optional<SyncTaskRow> parent = a.task(daily.id);
  std::optional<SyncTaskRow> child = a.task(next);
  ASSERT_TRUE(parent && child);
  EXPECT_EQ(parent->status, TodoStatus::completed);
  ASSERT_TRUE(parent->repeat_completion);
  EXPECT_EQ(parent->repeat_completion->child_id, next);
  EXPECT_EQ(child->repeat_source_id, daily.id);
  EXPECT_EQ(child->status, TodoStatus::pending);
}

// The same field edited on both devices: the edit that reached the service first stays in place,
// the other is kept beside it as a conflict copy, on both devices.
TEST_F(SyncDevices, AnEditOnBothSidesKeepsTheOtherAsAConflictCopy) {
  const TodoTask task = a.create("合同");
  run(a);
  run(b);

  later();
  a.edit_note(task.id, "甲方改了交付日期");
  later();
  b.edit_note(task.id, "乙方要求加急");
  EXPECT_EQ(run(b).conflicts, 0u) << "the first to sync goes through";

  SyncReport second = run(a);
  EXPECT_EQ(second.conflicts, 1u) << "the other device's note met an edit here";
  EXPECT_EQ(second.pushed, 2u) << "the settled task and the copy, in the same run";
  EXPECT_EQ(a.task(task.id)->note, "乙方要求加急");
  run(b);
  EXPECT_EQ(*a.task(task.id), *b.task(task.id));
  for (test::SyncDevice* device : {&a, &b}) {
    std::vector<SyncTaskRow> copies;
    device->with_store([&](OpenStorage& open) {
      std::vector<SyncTaskRow> rows = list_tasks_changed_since(open.connection, std::nullopt).value();
      for (SyncTaskRow& row : rows) {
        if (row.id != task.id) copies.push_back(std::move(row));
      }
    });
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].title, "合同（冲突副本）");
    EXPECT_EQ(copies[0].note, "甲方改了交付日期");
  }
}

// A service that fails in the middle of a run: the run answers the failure, nothing local changes,
// nothing is lost, and the next run completes.
TEST_F(SyncDevices, AServiceThatFailsMidRunChangesNothingLocally) {
  const TodoTask kept = a.create("备份检查");
  run(a);
  later();
  b.create("第二台的任务");
  run(b);
  later();
  a.edit_title(kept.id, "备份检查（改）");

  struct Case {
    const char* name;
    std::string path;
    ScriptedAnswer answer;
    bool release;  // the answer stalls until the test lets it go, then breaks off
  };
  ScriptedAnswer cut = ScriptedAnswer::json(200, R"({"tasks":[],"hasMore":false})");
  cut.declared_length = cut.body.size() + 100;
  ScriptedAnswer stalled = ScriptedAnswer::json(200, R"({"results":[],"stepsSyncVersion":1})");
  stalled.stall_after_bytes = 5;
  const Case cases[] = {
      {"the push answers 500", "/v1/larkwell/sync/push", ScriptedAnswer::json(500, R"({"error":"internal"})"),
       false},
      {"the pull's body is cut", "/v1/larkwell/sync/pull", cut, false},
      {"the push stalls and breaks off", "/v1/larkwell/sync/push", stalled, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> last_push = a.sync_state("sync_last_push_at");
    const std::optional<std::string> cursor = a.sync_state("sync_pull_cursor");
    const SyncTaskRow before = *a.task(kept.id);
    fx.service.server().script_once(c.path, c.answer);
    std::thread releaser;
    if (c.release) {
      const std::size_t seen = fx.service.server().requests_to(c.path).size();
      releaser = std::thread([&, seen] {
        // Lets the stall go once its request has arrived.
        for (int i = 0; i < 6000 && fx.service.server().requests_to(c.path).size() == seen; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fx.service.server().release_stalls();
      });
    }
    Result<SyncReport> failed = a.sync();
    if (releaser.joinable()) releaser.join();
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(a.sync_state("sync_last_push_at"), last_push);
    EXPECT_EQ(a.sync_state("sync_pull_cursor"), cursor);
    EXPECT_EQ(*a.task(kept.id), before);
  }
  SyncReport recovered = run(a);
  EXPECT_EQ(recovered.pushed, 1u) << "the edit is still waiting and goes now";
  EXPECT_EQ(fx.service.sync().task("acct-sync", kept.id)->at("title"), "备份检查（改）");
  EXPECT_EQ(recovered.applied_remote, 1u) << "the other device's task arrives";
}

TEST_F(SyncDevices, TheNavigationFollowsTheAccount) {
  a.with_store([](OpenStorage& open) {
    ASSERT_TRUE(
        update_app_settings(open.connection,
                            nlohmann::json{{"todoTabOrder", {"pending", "today", "in_progress", "completed"}},
                                           {"todoSortOrder", "added"}})
            .ok());
  });
  SyncReport first = run(a);
  EXPECT_TRUE(first.navigation_changed);
  EXPECT_EQ(first.navigation_warning, std::nullopt);

  SyncReport adopted = run(b);
  EXPECT_TRUE(adopted.navigation_changed) << "the service's copy is adopted on the second device";
  AppSettings on_b;
  b.with_store([&](OpenStorage& open) { on_b = load_app_settings(open.connection).value(); });
  EXPECT_EQ(on_b.todo_tab_order, (std::vector<std::string>{"pending", "today", "in_progress", "completed"}));
  EXPECT_EQ(on_b.todo_sort_order, "added");

  // Both change it; the later push finds the service moved on and takes the service's copy.
  b.with_store([](OpenStorage& open) {
    ASSERT_TRUE(update_app_settings(open.connection, nlohmann::json{{"todoSortOrder", "due"}}).ok());
  });
  a.with_store([](OpenStorage& open) {
    ASSERT_TRUE(update_app_settings(open.connection, nlohmann::json{{"todoTabHidden", {"completed"}}}).ok());
  });
  run(b);
  SyncReport raced = run(a);
  EXPECT_EQ(raced.navigation_warning, "导航在另一台设备上已修改，已采用云端配置；可重新修改");
  AppSettings on_a;
  a.with_store([&](OpenStorage& open) { on_a = load_app_settings(open.connection).value(); });
  EXPECT_EQ(on_a.todo_sort_order, "due");
  EXPECT_TRUE(on_a.todo_tab_hidden.empty());
}

}  // namespace
}  // namespace larkwell
