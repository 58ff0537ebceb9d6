#include "store/sync_base.h"

#include <gtest/gtest.h>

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
}

// A restore puts rows back that are older, newer or the same as what this device last agreed.
TEST(SyncBase, ARestoreKeepsTheBaseThatIsStillTheParentOfEachRow) {
  test::StoreFixture store;
  struct Case {
    const char* id;
    std::optional<std::int64_t> base_version;  // none: no base before the restore
    std::string base_stamp;
    enum { own_row, old_base, none } after;
  };
  const Case cases[] = {
      {"no-base", std::nullopt, "", Case::own_row},
      {"row-after-the-base", 2, "2026-03-01T00:00:00.000Z", Case::old_base},
      {"row-as-the-base", 3, "2026-03-02T00:00:00.000Z", Case::own_row},
      {"row-before-the-base", 5, "2026-03-04T00:00:00.000Z", Case::own_row},
      {"sibling-of-the-base", 3, "2026-03-03T00:00:00.000Z", Case::none},
      // Below the agreed version yet stamped after it: a line of edits from an older copy.
      {"older-line-stamped-after", 5, "2026-03-01T12:00:00.000Z", Case::none},
  };
  for (const Case& c : cases) {
    store.insert_task(c.id, {{"version", std::int64_t{3}}, {"updated_at", s("2026-03-02T00:00:00.000Z")}});
    if (!c.base_version) continue;
    SyncTaskRow base = read_task_for_sync(store.db(), c.id).value().value();
    base.version = *c.base_version;
    base.updated_at = c.base_stamp;
    base.title = "同步时的标题";
    ASSERT_TRUE(write_sync_base(store.db(), base).ok());
  }
  SyncTaskRow gone = read_task_for_sync(store.db(), "no-base").value().value();
  gone.id = "not-restored";
  ASSERT_TRUE(write_sync_base(store.db(), gone).ok());

  ASSERT_TRUE(settle_sync_bases_after_restore(store.db()).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::optional<SyncTaskRow> base = read_sync_base(store.db(), c.id).value();
    switch (c.after) {
      case Case::own_row:
        EXPECT_EQ(base, read_task_for_sync(store.db(), c.id).value());
        break;
      case Case::old_base:
        ASSERT_TRUE(base);
        EXPECT_EQ(base->title, "同步时的标题");
        break;
      case Case::none:
        EXPECT_FALSE(base);
        break;
    }
  }
  EXPECT_FALSE(read_sync_base(store.db(), "not-restored").value()) << "no base without its task";

  // A second restore, of a row still older than what the service took, is measured against that
  // agreed revision, not against the restored row that stands in as the base.
  EXPECT_EQ(store.value("todo_sync_base", "id", "row-before-the-base", "agreed_version"), "5");
  // An edit made on that restored row counts on from its version, up to the agreed one, but is
  // stamped after what the service took: restored from a backup, it is work the service never saw,
  // and the base it was made on stays (taken as the base, the edit would look agreed, and a newer
  // copy from the service would be taken over it, or it pushed over that copy; dropped as a sibling
  // of the agreed revision, all of it would clash).
  for (const char* version : {"4", "5"}) {
    SCOPED_TRACE(std::string("an edit at version ") + version);
    store.exec(std::string("UPDATE todo_tasks SET version=") + version +
               ", updated_at='2026-03-05T00:00:00.000Z', deleted_at='2026-03-05T00:00:00.000Z' WHERE "
               "id='row-before-the-base'");
    ASSERT_TRUE(settle_sync_bases_after_restore(store.db()).ok());
    std::optional<SyncTaskRow> made_on = read_sync_base(store.db(), "row-before-the-base").value();
    ASSERT_TRUE(made_on);
    EXPECT_EQ(made_on->version, 3);
    EXPECT_FALSE(made_on->deleted_at);
  }
  store.exec(
      "UPDATE todo_tasks SET version=4, updated_at='2026-03-03T00:00:00.000Z', deleted_at=NULL, "
      "title='第二份备份' WHERE id='row-before-the-base'");
  ASSERT_TRUE(settle_sync_bases_after_restore(store.db()).ok());
  std::optional<SyncTaskRow> again = read_sync_base(store.db(), "row-before-the-base").value();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->title, "第二份备份");

  // A second restore of a row older than the one the first restore made its own base: that base
  // was never agreed, so the older row stands in instead (kept, it would pass the older row's
  // values off as edits made here, pushed over newer work).
  EXPECT_EQ(store.value("todo_sync_base", "id", "no-base", "agreed_version"), std::nullopt);
  store.exec(
      "UPDATE todo_tasks SET version=2, updated_at='2026-03-01T00:00:00.000Z', title='更早的备份' WHERE "
      "id='no-base'");
  ASSERT_TRUE(settle_sync_bases_after_restore(store.db()).ok());
  EXPECT_EQ(read_sync_base(store.db(), "no-base").value(), read_task_for_sync(store.db(), "no-base").value());
}

}  // namespace
}  // namespace larkwell
