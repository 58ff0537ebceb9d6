#include "store/sync_base.h"

#include <gtest/gtest.h>

#include <functional>

#include "store/backup.h"
#include "store/sync.h"
#include "test_support/store_cases.h"
#include "test_support/store_fixture.h"

namespace larkwell {
namespace {

using test::s;

TEST(SyncBase, KeepsEveryMemberOfTheRecordItAgreed) {
  test::StoreFixture store;
  SyncTaskRow full;
  full.id = "00000000-0000-4000-8000-000000000e01";
  full.customer_name = "客户";
  full.category = "报价";
  full.title = "任务";
  full.note = "备注";
  full.status = TodoStatus::completed;
  full.received_at = "2026-03-01T09:00:00+08:00";
  full.due_at = "2026-03-02T18:00:00+08:00";
  full.reminder_at = "2026-03-02T09:00:00+08:00";
  full.reminder_revision = 2;
  full.completed_at = "2026-03-02T10:00:00.000Z";
  full.deleted_at = "2026-03-03T10:00:00.000Z";
  full.attachment_paths = {"5d6c1f0e-8a2b-4c3d-9e4f-a1b2c3d4e5f6.png"};
  full.version = 4;
  full.updated_at = "2026-03-03T10:00:00.000Z";
  full.created_at = "2026-03-01T01:00:00.000Z";
  full.steps = std::vector<TodoStep>{{"s1", "一", true}};
  full.step_completion = StepCompletion{TodoStatus::pending, "s1"};
  full.workflow = WorkflowTaskState{"done", s("2026-03-02T10:00:00.000Z"), {}};
  RepeatRule rule;
  rule.anchor = "2026-03-02";
  rule.month_day = 2;
  full.repeat = std::optional<RepeatRule>(rule);
  full.repeat_completion = RepeatCompletion{"00000000-0000-4000-8000-000000000e02", 1, std::nullopt};
  SyncTaskRow bare;
  bare.id = "00000000-0000-4000-8000-000000000e03";
  bare.customer_name = "客户";
  bare.title = "只有正文";
  bare.received_at = "2026-03-01T09:00:00+08:00";
  bare.updated_at = "2026-03-01T01:00:00.000Z";
  bare.version = 1;  // no steps, no repeat data, no creation time: the record does not speak for them
  for (const SyncTaskRow& record : {full, bare}) {
    SCOPED_TRACE(record.title);
    EXPECT_FALSE(read_sync_base(store.db(), record.id).value());
    ASSERT_TRUE(write_sync_base(store.db(), record).ok());
    EXPECT_EQ(read_sync_base(store.db(), record.id).value(), record);
    SyncTaskRow later = record;
    later.version += 1;
    ASSERT_TRUE(write_sync_base(store.db(), later).ok());
    EXPECT_EQ(read_sync_base(store.db(), record.id).value(), later) << "one base a task";
  }

  // A taken push: its base becomes the push base, kept through a later push until a received copy
  // becomes the base.
  SyncTaskRow pushed = full;
  pushed.version = 9;
  pushed.title = "推送";
  SyncTaskRow again = pushed;
  again.version = 10;
  const std::optional<SyncTaskRow> before = read_sync_base(store.db(), full.id).value();
  ASSERT_TRUE(write_pushed_sync_base(store.db(), pushed).ok());
  ASSERT_TRUE(write_pushed_sync_base(store.db(), again).ok());
  EXPECT_EQ(read_sync_base(store.db(), full.id).value(), again);
  ASSERT_TRUE(before);
  EXPECT_EQ(read_sync_push_base(store.db(), full.id).value(), before);
  // The push come back: a run elsewhere that pulled before it landed may still push over it.
  ASSERT_TRUE(write_sync_base(store.db(), again).ok());
  EXPECT_EQ(read_sync_push_base(store.db(), full.id).value(), before);
  SyncTaskRow later = again;
  later.version += 1;
  ASSERT_TRUE(write_sync_base(store.db(), later).ok());
  EXPECT_FALSE(read_sync_push_base(store.db(), full.id).value()) << "a later copy is settled over it";
  // A push made on no base (the first of a task made here) keeps none.
  SyncTaskRow first = bare;
  first.id = "00000000-0000-4000-8000-000000000e04";
  ASSERT_TRUE(write_pushed_sync_base(store.db(), first).ok());
  EXPECT_EQ(read_sync_base(store.db(), first.id).value(), first);
  EXPECT_FALSE(read_sync_push_base(store.db(), first.id).value());
}

// A restore puts rows back that are older, newer or the same as what this device last agreed; what
// each is to the service is told from this device's own records, whatever its clock said. Each case
// runs twice: on a base that was pulled, and on one that a push left while the service was not yet
// settled over that push (another device's run may have replaced it there unseen).
TEST(SyncBase, ARestoreKeepsTheBaseEachRowWasMadeOnOrNone) {
  test::StoreFixture store;
  struct Revision {
    std::int64_t version;
    std::string stamp;
  };
  struct Case {
    const char* id;
    std::optional<Revision> agreed;  // none: no base before the restore
    Revision before;                 // the row the restore replaces
    Revision restored;
    bool keeps_base;
  };
  const Revision agreed{3, "2026-03-02T00:00:00.000Z"};
  const Case cases[] = {
      // An edit not yet synced, saved in the backup that is restored: still made on the base.
      {"left-as-it-was", agreed, {4, "2026-03-03T00:00:00.000Z"}, {4, "2026-03-03T08:00:00+08:00"}, true},
      {"the-agreed-copy", agreed, {5, "2026-03-04T00:00:00.000Z"}, {3, "2026-03-02T08:00:00+08:00"}, true},
      // A copy the service may have seen or not: nothing here says which.
      {"older-copy", agreed, {3, agreed.stamp}, {2, "2026-03-01T00:00:00.000Z"}, false},
      // An edit on a device whose clock was slow, or made on an older base, stamped before the
      // agreed revision: taken as seen, a newer copy would be written over it without a word.
      {"edit-stamped-before", agreed, {3, agreed.stamp}, {4, "2026-03-01T12:00:00.000Z"}, false},
      {"edit-stamped-after", agreed, {3, agreed.stamp}, {4, "2026-03-05T00:00:00.000Z"}, false},
      {"sibling-of-the-agreed", agreed, {3, agreed.stamp}, {3, "2026-03-03T00:00:00.000Z"}, false},
      {"no-base", std::nullopt, {1, "2026-03-01T00:00:00.000Z"}, {2, "2026-03-02T00:00:00.000Z"}, false},
  };
  auto pushed_id = [](const Case& c) { return std::string(c.id) + "-pushed"; };
  for (const Case& c : cases) {
    for (const std::string& id : {std::string(c.id), pushed_id(c)}) {
      store.insert_task(id, {{"version", c.before.version}, {"updated_at", s(c.before.stamp)}});
      if (!c.agreed) continue;
      SyncTaskRow base = read_task_for_sync(store.db(), id).value().value();
      base.version = c.agreed->version - 1;
      base.updated_at = "2026-03-01T06:00:00.000Z";
      base.title = "推送前的标题";
      ASSERT_TRUE(write_sync_base(store.db(), base).ok());
      base.version = c.agreed->version;
      base.updated_at = c.agreed->stamp;
      base.title = "同步时的标题";
      if (id == pushed_id(c))
        ASSERT_TRUE(write_pushed_sync_base(store.db(), base).ok());
      else
        ASSERT_TRUE(write_sync_base(store.db(), base).ok());
    }
  }
  SyncTaskRow gone = read_task_for_sync(store.db(), "older-copy").value().value();
  gone.id = "not-restored";
  ASSERT_TRUE(write_sync_base(store.db(), gone).ok());
  gone.version += 1;
  ASSERT_TRUE(write_pushed_sync_base(store.db(), gone).ok());

  auto restore = [&](const std::function<Revision(const Case&)>& revision) {
    ASSERT_TRUE(note_revisions_before_restore(store.db()).ok());
    for (const Case& c : cases) {
      const Revision r = revision(c);
      for (const std::string& id : {std::string(c.id), pushed_id(c)})
        store.exec("UPDATE todo_tasks SET version=" + std::to_string(r.version) + ", updated_at='" + r.stamp +
                   "' WHERE id='" + id + "'");
    }
    ASSERT_TRUE(settle_sync_bases_after_restore(store.db()).ok());
  };
  restore([](const Case& c) { return c.restored; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::optional<SyncTaskRow> base = read_sync_base(store.db(), c.id).value();
    EXPECT_FALSE(read_sync_push_base(store.db(), c.id).value());
    const std::optional<SyncTaskRow> after_push = read_sync_base(store.db(), pushed_id(c)).value();
    const std::optional<TakenPush> behind = read_push_behind_restore(store.db(), pushed_id(c)).value();
    if (!c.keeps_base) {
      EXPECT_FALSE(base) << "a restored copy of unknown parent keeps no base";
      EXPECT_FALSE(after_push) << "nor after a push";
      // What the service took from this device stays, behind the restored row.
      EXPECT_EQ(behind.has_value(), c.agreed.has_value());
      if (behind) {
        EXPECT_EQ(behind->pushed.title, "同步时的标题");
        EXPECT_EQ(behind->base.title, "推送前的标题");
      }
      continue;
    }
    for (const std::optional<SyncTaskRow>& kept : {base, after_push}) {
      ASSERT_TRUE(kept);
      EXPECT_EQ(kept->title, "同步时的标题");
      EXPECT_EQ(kept->version, agreed.version);
    }
    EXPECT_FALSE(behind) << "the row is made on the push";
    EXPECT_EQ(read_sync_push_base(store.db(), pushed_id(c)).value()->title, "推送前的标题");
  }
  EXPECT_TRUE(read_sync_base(store.db(), "not-restored").value()) << "kept for a later restore";
  EXPECT_TRUE(read_sync_push_base(store.db(), "not-restored").value());

  // A later restore of the pushed revision itself: made on the push again, its push base beside it.
  restore([&](const Case& c) { return c.agreed.value_or(c.restored); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::optional<SyncTaskRow> after_push = read_sync_base(store.db(), pushed_id(c)).value();
    EXPECT_FALSE(read_push_behind_restore(store.db(), pushed_id(c)).value());
    EXPECT_EQ(after_push.has_value(), c.agreed.has_value());
    EXPECT_EQ(read_sync_push_base(store.db(), pushed_id(c)).value().has_value(), c.agreed.has_value());
    if (after_push) {
      EXPECT_EQ(after_push->title, "同步时的标题");
    }
  }
  // A later copy settled over a push kept behind a restore: nothing of it stays.
  restore([](const Case& c) { return c.restored; });
  // The restored row itself pushed (made on no base this device knows): it keeps no push base.
  const std::string stamped_before = pushed_id(cases[3]);
  ASSERT_TRUE(read_push_behind_restore(store.db(), stamped_before).value());
  const SyncTaskRow restored_push = read_task_for_sync(store.db(), stamped_before).value().value();
  ASSERT_TRUE(write_pushed_sync_base(store.db(), restored_push).ok());
  EXPECT_EQ(read_sync_base(store.db(), stamped_before).value(), restored_push);
  EXPECT_FALSE(read_sync_push_base(store.db(), stamped_before).value());
  EXPECT_FALSE(read_push_behind_restore(store.db(), stamped_before).value());
  const std::string older = pushed_id(cases[2]);
  ASSERT_TRUE(read_push_behind_restore(store.db(), older).value());
  ASSERT_TRUE(forget_sync_push_base(store.db(), older).ok());
  EXPECT_FALSE(read_push_behind_restore(store.db(), older).value());
  EXPECT_FALSE(read_sync_base(store.db(), older).value());
  EXPECT_FALSE(read_sync_push_base(store.db(), older).value());
}

TEST(SyncBase, ARestoreWritesRevisionStampsInUtc) {
  test::StoreFixture store;
  const struct {
    const char* id;
    const char* restored;
    const char* stored;
  } cases[] = {
      {"local-offset", "2026-03-02T08:00:00+08:00", "2026-03-02T00:00:00.000Z"},
      {"west-with-fraction", "2026-03-01T19:00:00.5-05:00", "2026-03-02T00:00:00.500Z"},
      {"already-utc", "2026-03-02T00:00:00.000Z", "2026-03-02T00:00:00.000Z"},
      // Finer than this program writes, or not a time at all: as it is.
      {"microseconds", "2026-03-02T00:00:00.000001Z", "2026-03-02T00:00:00.000001Z"},
      {"not-a-time", "昨天", "昨天"},
  };
  // Restored as records already checked: the check itself refuses the last two.
  std::vector<BackupRecord> records;
  for (const auto& c : cases) {
    BackupRecord record;
    record.task.id = c.id;
    record.task.title = "任务";
    record.task.received_at = "2026-03-01T09:00:00+08:00";
    record.task.updated_at = c.restored;
    record.version = 1;
    records.push_back(std::move(record));
  }
  ASSERT_TRUE(replace_all_checked_tasks(store.db(), records, {}, std::nullopt).ok());
  for (const auto& c : cases)
    EXPECT_EQ(store.value("todo_tasks", "id", c.id, "updated_at"), c.stored) << c.id;
}

}  // namespace
}  // namespace larkwell
