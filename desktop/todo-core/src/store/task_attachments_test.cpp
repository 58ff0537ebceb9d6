#include "store/task_attachments.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "test_support/store_fixture.h"

namespace larkwell {
namespace {

using test::StoreFixture;

TEST(SetTaskAttachments, AppendsNewIdsOnceInOrder) {
  ScopedTestClock clock;
  StoreFixture store;
  store.insert_task("t", {{"attachment_paths", std::string(R"(["a"])")}});
  auto merged = set_task_attachments(store.db(), "t", {"b", "a", "b", "c"});
  ASSERT_TRUE(merged.ok()) << merged.message();
  EXPECT_EQ(merged->attachment_paths, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(store.task_column("t", "attachment_paths"), R"(["a","b","c"])");
  EXPECT_EQ(merged->updated_at, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(store.version_of("t"), 2);

  // Ids compare as exact texts.
  ASSERT_TRUE(set_task_attachments(store.db(), "t", {"A"}).ok());
  EXPECT_EQ(store.version_of("t"), 3);
}

TEST(SetTaskAttachments, NothingNewWritesNothing) {
  ScopedTestClock clock;
  StoreFixture store;
  store.insert_task("t", {{"attachment_paths", std::string(R"(["a","b"])")}});
  for (const std::vector<std::string>& ids :
       {std::vector<std::string>{"b", "a"}, std::vector<std::string>{}}) {
    auto same = set_task_attachments(store.db(), "t", ids);
    ASSERT_TRUE(same.ok()) << same.message();
    EXPECT_EQ(same->updated_at, test::kFixtureStamp);
  }
  EXPECT_EQ(store.version_of("t"), 1);
  EXPECT_FALSE(store.db().in_transaction());
  store.insert_task("gone", {{"deleted_at", std::string(test::kFixtureStamp)}});
  EXPECT_EQ(set_task_attachments(store.db(), "gone", {"x"}).message(), "这条待办不存在或已删除");
  EXPECT_EQ(store.task_column("gone", "attachment_paths"), "[]");
}

TEST(CollectReferencedAttachments, EveryRowCountsInByteOrder) {
  StoreFixture store;
  store.insert_task("live", {{"attachment_paths", std::string(R"(["b","é"])")}});
  store.insert_task("archived", {{"attachment_paths", std::string(R"(["a","b"])")},
                                 {"archived_at", std::string(test::kFixtureStamp)}});
  store.insert_task("deleted", {{"attachment_paths", std::string(" [\"Z\"] \n")},
                                {"deleted_at", std::string(test::kFixtureStamp)}});
  auto ids = collect_referenced_attachments(store.db());
  ASSERT_TRUE(ids.ok()) << ids.message();
  EXPECT_EQ(std::vector<std::string>(ids->begin(), ids->end()),
            (std::vector<std::string>{"Z", "a", "b", "é"}));

  StoreFixture empty;
  ASSERT_TRUE(collect_referenced_attachments(empty.db()).ok());
  EXPECT_TRUE(collect_referenced_attachments(empty.db())->empty());
}

TEST(CollectReferencedAttachments, OneUnreadableRowStopsIt) {
  for (const char* bad : {"{}", "[1]", "[\"a\"]x", "null"}) {
    SCOPED_TRACE(bad);
    StoreFixture store;
    store.insert_task("ok", {{"attachment_paths", std::string(R"(["a"])")}});
    store.insert_task(
        "bad", {{"attachment_paths", std::string(bad)}, {"deleted_at", std::string(test::kFixtureStamp)}});
    EXPECT_EQ(collect_referenced_attachments(store.db()).message(), "截图记录损坏，操作已停止");
  }
  StoreFixture store;
  store.insert_task("blob", {{"attachment_paths", std::int64_t{7}}});
  EXPECT_EQ(collect_referenced_attachments(store.db()).message(), "截图记录损坏，操作已停止");
}

}  // namespace
}  // namespace larkwell
