// Writing a run's results into a real store: pulled copies and the service's copies of refused
// pushes against local revisions, repeat conflicts settled as a pair or held on both sides, and
// the cursor rows written last.
#include <gtest/gtest.h>

#include <limits>

#include "repeat/child_id.h"
#include "store/sync.h"
#include "sync/apply.h"
#include "test_support/sandbox.h"
#include "test_support/sync_device.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

constexpr const char* kParent = "00000000-0000-4000-8000-0000000000c1";

SyncTaskRow row(const std::string& id, const std::string& title, const std::string& updated,
                std::int64_t version) {
  SyncTaskRow r;
  r.id = id;
  r.customer_name = "客户";
  r.title = title;
  r.received_at = "2026-03-01T09:00:00+08:00";
  r.updated_at = updated;
  r.version = version;
  return r;
}

SyncTaskRow repeating(const std::string& title, const std::string& updated, std::int64_t version) {
  SyncTaskRow r = row(kParent, title, updated, version);
  RepeatRule rule;
  rule.anchor = "2026-03-01";
  rule.month_day = 1;
  r.repeat = std::optional<RepeatRule>(rule);
  r.due_at = "2026-03-01T18:00:00+08:00";
  return r;
}

class SyncApply : public ::testing::Test {
 protected:
  void put(const SyncTaskRow& task) {
    device.with_store([&](OpenStorage& open) { ASSERT_TRUE(apply_remote_task(open.connection, task).ok()); });
  }
  Result<SyncReport> merge(std::vector<SyncTaskRow> conflicts, std::vector<SyncTaskRow> pulled,
                           std::vector<RepeatConflictGroup> groups = {}) {
    std::optional<Result<SyncReport>> out;
    device.with_store([&](OpenStorage& open) {
      out.emplace(sync_merge_remote(open.connection, std::move(conflicts), std::move(pulled),
                                    "2026-03-05T00:00:00.000Z", "c42", binding, 0, std::move(groups)));
    });
    return std::move(*out);
  }
  RepeatConflictGroup group_of(const SyncTaskRow& remote, const SyncTaskRow& pushed) {
    RepeatConflictGroup group;
    group.parent_id = kParent;
    group.tasks.emplace(remote.id, remote);
    group.pushed[pushed.id] = {pushed.updated_at, pushed.version};
    return group;
  }

  test::Sandbox sandbox;
  test::SyncDevice device{sandbox.path("data")};
  const AccountBinding binding{"https://svc.example/", "acct-1"};
};

TEST_F(SyncApply, ReceivedCopiesAgainstLocalRevisions) {
  const std::string t1 = "00000000-0000-4000-8000-000000000001", t2 = "00000000-0000-4000-8000-000000000002",
                    t3 = "00000000-0000-4000-8000-000000000003", t4 = "00000000-0000-4000-8000-000000000004";
  put(row(t2, "本机", "2026-03-01T00:00:00.000Z", 2));
  put(row(t3, "本机", "2026-03-01T00:00:00.000Z", 2));
  put(row(t4, "本机之后又改", "2026-03-03T00:00:00.000Z", 3));

  auto report = merge(
      {row(t3, "冲突副本", "2026-03-01T00:00:00.000Z", 2),
       row(t4, "冲突副本", "2026-03-02T00:00:00.000Z", 3)},
      {row(t1, "新来的", "2026-03-01T00:00:00.000Z", 1), row(t2, "同一版本", "2026-03-01T00:00:00.000Z", 2),
       row(t4, "拉取副本", "2026-03-02T00:00:00.000Z", 3)});
  ASSERT_TRUE(report.ok()) << report.message();
  EXPECT_EQ(device.task(t1)->title, "新来的") << "no local row: inserted";
  EXPECT_EQ(device.task(t2)->title, "本机") << "a pulled copy of the same revision is not written";
  EXPECT_EQ(device.task(t3)->title, "冲突副本") << "a conflict copy wins a tie";
  EXPECT_EQ(device.task(t4)->title, "本机之后又改") << "a newer local edit survives both";
  EXPECT_EQ(report->applied_remote, 1u);
  EXPECT_EQ(report->pulled, 3u);
  EXPECT_EQ(report->conflicts, 2u);
  EXPECT_FALSE(report->repeat_warning);
  EXPECT_EQ(device.sync_state("sync_last_push_at"), "2026-03-05T00:00:00.000Z");
  EXPECT_EQ(device.sync_state("sync_pull_cursor"), "c42");
  EXPECT_EQ(device.sync_state("sync_cursor_scope"), R"(["https://svc.example/","acct-1"])");
}

TEST_F(SyncApply, StampsWithOtherOffsetsAreComparedAsInstants) {
  // A local row may keep the offset it came with from a pull or a backup, east of UTC here; the
  // service answers in UTC. Their texts sort the other way round from their instants.
  test::ScopedTimeZone zone("Asia/Shanghai");
  const std::string later = "00000000-0000-4000-8000-000000000011",
                    tie = "00000000-0000-4000-8000-000000000012";
  put(row(later, "本机较早", "2026-03-02T06:00:00.000+08:00", 2));  // 2026-03-01T22:00Z
  put(row(tie, "本机同刻", "2026-03-02T08:00:00.000+08:00", 2));    // 2026-03-02T00:00Z
  auto report = merge({row(tie, "冲突副本", "2026-03-02T00:00:00.000Z", 2)},
                      {row(later, "拉取较晚", "2026-03-01T23:00:00.000Z", 2)});
  ASSERT_TRUE(report.ok()) << report.message();
  EXPECT_EQ(device.task(later)->title, "拉取较晚") << "the later instant wins";
  EXPECT_EQ(device.task(tie)->title, "冲突副本") << "the same instant is a tie, which the conflict copy wins";
  EXPECT_EQ(report->applied_remote, 1u);
}

TEST_F(SyncApply, RepeatConflicts) {
  const std::string child = derive_repeat_child_id(kParent).value();
  struct Case {
    const char* name;
    SyncTaskRow local;
    SyncTaskRow remote;
    bool complete;
    std::string warning;
    std::string title;  // of the parent afterwards
    bool last_push_kept;
  };
  SyncTaskRow other_rule = repeating("任务", "2026-03-02T00:00:00.000Z", 3);
  other_rule.repeat->value().interval = 2;
  SyncTaskRow later_due = repeating("任务", "2026-03-02T00:00:00.000Z", 3);
  later_due.due_at = "2026-03-01T10:00:00Z";  // the same instant as 18:00+08:00
  const Case cases[] = {
      {"the same parent again", repeating("任务", "2026-03-01T00:00:00.000Z", 2),
       repeating("任务", "2026-03-02T00:00:00.000Z", 3), true, std::string(kRepeatRestoredWarning), "任务",
       true},
      {"a due time written with another offset agrees", repeating("任务", "2026-03-01T00:00:00.000Z", 2),
       later_due, true, std::string(kRepeatRestoredWarning), "任务", true},
      {"a newer local body is kept", repeating("本机标题", "2026-03-03T00:00:00.000Z", 4),
       repeating("云端标题", "2026-03-02T00:00:00.000Z", 3), true, std::string(kRepeatBodyKeptWarning),
       "本机标题", false},
      {"another rule holds both sides", repeating("任务", "2026-03-01T00:00:00.000Z", 2), other_rule, true,
       std::string(kRepeatHeldWarning), "任务", false},
      {"an incomplete group is never settled", repeating("任务", "2026-03-01T00:00:00.000Z", 2),
       repeating("云端", "2026-03-02T00:00:00.000Z", 3), false, std::string(kRepeatHeldWarning), "任务",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.with_store([&](OpenStorage& open) {
      ASSERT_TRUE(set_sync_state(open.connection, "sync_last_push_at", "old").ok());
    });
    put(c.local);
    const SyncTaskRow before = *device.task(kParent);
    RepeatConflictGroup group = group_of(c.remote, before);
    group.complete = c.complete;
    auto report = merge({}, {c.remote}, {group});
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(report->repeat_warning, c.warning);
    EXPECT_EQ(report->conflicts, 1u);
    const SyncTaskRow after = *device.task(kParent);
    EXPECT_EQ(after.title, c.title);
    if (c.warning == kRepeatHeldWarning) {
      EXPECT_EQ(after, before) << "nothing of a held group is written";
      EXPECT_EQ(report->pulled, 0u) << "its pulled copy is left out too";
    }
    if (c.warning == kRepeatBodyKeptWarning) {
      EXPECT_EQ(after.version, 5) << "one above the larger version";
      EXPECT_GT(after.updated_at, "2026-03-03T00:00:00.000Z");
    }
    EXPECT_EQ(device.sync_state("sync_last_push_at").has_value(), c.last_push_kept);
    EXPECT_EQ(device.sync_state("sync_pull_cursor"), "c42") << "the cursor is written either way";
    EXPECT_FALSE(device.task(child)) << "no next instance came with the group";
  }
}

TEST_F(SyncApply, AVersionThatCannotGrowFailsTheStep) {
  put(repeating("本机标题", "2026-03-03T00:00:00.000Z", std::numeric_limits<std::int64_t>::max()));
  const SyncTaskRow before = *device.task(kParent);
  auto report = merge({}, {}, {group_of(repeating("云端标题", "2026-03-02T00:00:00.000Z", 3), before)});
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.message(), "重复任务版本过大，请保留资料后检查");
  EXPECT_FALSE(device.sync_state("sync_pull_cursor")) << "the cursor rows stay as they were";
}

}  // namespace
}  // namespace larkwell
