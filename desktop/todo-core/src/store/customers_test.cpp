#include "store/customers.h"

#include <gtest/gtest.h>

#include "store/backup.h"
#include "store/list.h"
#include "store/preferences.h"
#include "test_support/store_fixture.h"

namespace larkwell {
namespace {

using test::StoreFixture;

std::vector<CustomerEntry> directory(StoreFixture& store) {
  auto entries = load_customer_directory(store.db());
  EXPECT_TRUE(entries.ok()) << entries.message();
  return entries.ok() ? *entries : std::vector<CustomerEntry>();
}

TEST(Customers, ListFromVisibleTasks) {
  StoreFixture store;
  EXPECT_TRUE(directory(store).empty());
  store.insert_task("a", {{"customer_name", std::string(" Acme ")},
                          {"updated_at", std::string("2026-01-03T00:00:00.000Z")}});
  store.insert_task("b", {{"customer_name", std::string("ACME")}, {"status", std::string("completed")}});
  store.insert_task("c", {{"customer_name", std::string("acme")}, {"status", std::string("in_progress")}});
  store.insert_task("d", {{"customer_name", std::string("Done Only")}, {"status", std::string("completed")}});
  store.insert_task(
      "e", {{"customer_name", std::string("Zed")}, {"archived_at", std::string(test::kFixtureStamp)}});
  store.insert_task(
      "f", {{"customer_name", std::string("Gone")}, {"deleted_at", std::string(test::kFixtureStamp)}});
  store.insert_task("g", {{"customer_name", std::string("\u3000")}});
  store.insert_task("h", {{"customer_name", std::string("beta")}});
  store.insert_preference("customer_aliases", R"({"beta":"Alpha","done only":"zz"})");

  const std::vector<CustomerEntry> expected = {
      {"Acme", "Acme", 2}, {"beta", "Alpha", 1}, {"Done Only", "zz", 0}};
  EXPECT_EQ(directory(store), expected) << "sorted by the lower-cased display name";
}

TEST(Customers, RenameStoresTheAliasByKey) {
  StoreFixture store;
  store.insert_task("a", {{"customer_name", std::string(" Acme")}});
  store.insert_task("old", {{"customer_name", std::string("Archived Co")},
                            {"archived_at", std::string(test::kFixtureStamp)}});

  ASSERT_TRUE(rename_customer(store.db(), "Acme", " 甲方 ").ok());
  EXPECT_EQ(*read_preference(store.db(), "customer_aliases"), R"({"acme":"甲方"})");
  EXPECT_EQ(directory(store), (std::vector<CustomerEntry>{{"Acme", "甲方", 1}}));
  ASSERT_TRUE(rename_customer(store.db(), " acme", "Acme").ok()) << "an alias equal to the name is kept";
  EXPECT_EQ(*read_preference(store.db(), "customer_aliases"), R"({"acme":"Acme"})");

  struct Case {
    std::string original, display, message;
  };
  const Case refusals[] = {
      {"Archived Co", "X", "客户已不存在，请刷新后重试"},
      {"Nobody", "X", "客户已不存在，请刷新后重试"},
      {"", "X", "客户已不存在，请刷新后重试"},
      {"Acme", " ", "客户显示名需为 1–100 个字"},
      {"Acme", std::string(101, 'x'), "客户显示名需为 1–100 个字"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.original + "/" + c.display);
    EXPECT_EQ(rename_customer(store.db(), c.original, c.display).message(), c.message);
  }
  EXPECT_TRUE(rename_customer(store.db(), "Acme", std::string(100, 'x')).ok());
}

TEST(Customers, HideForGood) {
  StoreFixture store;
  store.insert_task("a", {{"customer_name", std::string(" Acme")}});
  store.insert_task("b", {{"customer_name", std::string("Beta")}});
  ASSERT_TRUE(set_customer_hidden(store.db(), "ACME ").ok());
  ASSERT_TRUE(set_customer_hidden(store.db(), "acme").ok());
  ASSERT_TRUE(set_customer_hidden(store.db(), "Nobody").ok());
  EXPECT_EQ(*read_preference(store.db(), "hidden_customers"), R"(["acme","nobody"])");
  EXPECT_EQ(directory(store), (std::vector<CustomerEntry>{{"Beta", "Beta", 1}}));
  EXPECT_EQ(store.task_column("a", "customer_name"), " Acme") << "tasks keep their customer";
  EXPECT_TRUE(rename_customer(store.db(), "acme", "A").ok()) << "a hidden customer's tasks still count";
}

TEST(Customers, UnreadableRows) {
  StoreFixture store;
  store.insert_task("a", {{"customer_name", std::string("Acme")}});
  store.insert_preference("hidden_customers", "{}");
  EXPECT_EQ(load_customer_directory(store.db()).message(),
            "本地设置 hidden_customers 无法读取，请保留文件并检查");
  EXPECT_EQ(set_customer_hidden(store.db(), "Acme").message(),
            "本地设置 hidden_customers 无法读取，请保留文件并检查");
  EXPECT_EQ(*read_preference(store.db(), "hidden_customers"), "{}");
}

// The list a restore answers with is made from the records it stores, not read back from their
// rows: it must be the list those rows give. Which spelling of a customer counts is that of its
// newest task, by the instant of the revision stamp (whatever its offset, finer than a
// millisecond too), then the stamp as stored, then the id.
TEST(Customers, TheListOfRestoredRecordsIsTheListOfTheirRows) {
  struct Task {
    std::string id, customer, updated_at, status = "pending";
    std::string category = "";
    bool archived = false, deleted = false;
  };
  const std::vector<Task> tasks = {
      {"00000000-0000-4000-8000-000000000001", " Acme ", "2026-01-03T08:00:00.000+08:00"},
      {"00000000-0000-4000-8000-000000000002", "ACME", "2026-01-03T00:00:00Z"},  // the same instant
      {"00000000-0000-4000-8000-000000000003", "acme", "2026-01-02T23:59:59.999Z", "completed"},
      {"00000000-0000-4000-8000-000000000004", "Beta", "2026-01-03T00:00:00.000500Z"},  // finer
      {"00000000-0000-4000-8000-000000000005", "BETA", "2026-01-03T00:00:00.000Z", "in_progress", "报价"},
      {"00000000-0000-4000-8000-000000000006", "Gamma", "2026-01-05T00:00:00.000Z", "pending", "", true},
      {"00000000-0000-4000-8000-000000000007", "gamma", "2026-01-04T00:00:00.000Z", "pending", "", false,
       true},
      {"00000000-0000-4000-8000-000000000008", "gamma", "2026-01-01T00:00:00.000Z"},
      {"00000000-0000-4000-8000-000000000009", "隐藏客户", "2026-01-06T00:00:00.000Z"},
      {"00000000-0000-4000-8000-00000000000a", "别名", "2026-01-01T00:00:00.000Z", "completed"},
      {"00000000-0000-4000-8000-00000000000b", "\u3000", "2026-01-07T00:00:00.000Z"},
  };
  StoreFixture source;
  for (const Task& t : tasks) {
    source.insert_task(t.id, {{"customer_name", t.customer},
                              {"updated_at", t.updated_at},
                              {"status", t.status},
                              {"category", t.category}});
    for (const auto& [set, column] :
         {std::pair{t.archived, "archived_at"}, std::pair{t.deleted, "deleted_at"}}) {
      if (set) {
        ASSERT_TRUE(source.db()
                        .execute("UPDATE todo_tasks SET " + std::string(column) + "='" +
                                 std::string(test::kFixtureStamp) + "' WHERE id='" + t.id + "'")
                        .ok());
      }
    }
  }
  auto records = list_tasks_for_backup(source.db());
  ASSERT_TRUE(records.ok()) << records.message();

  StoreFixture restored;
  restored.insert_preference("hidden_customers", R"(["隐藏客户"])");
  restored.insert_preference("customer_aliases", R"({"别名":"另一个名字"})");
  ASSERT_TRUE(replace_all_tasks(restored.db(), *records, {}, std::nullopt).ok());
  const std::vector<TaskLabels> made = visible_task_labels_of(*records);
  auto read = list_visible_task_labels(restored.db());
  ASSERT_TRUE(read.ok()) << read.message();
  auto fields = [](const std::vector<TaskLabels>& labels) {
    std::vector<std::tuple<std::string, std::string, TodoStatus, std::uint64_t>> out;
    for (const TaskLabels& l : labels) out.emplace_back(l.customer_name, l.category, l.status, l.count);
    return out;
  };
  EXPECT_EQ(fields(made), fields(*read));
  ASSERT_EQ(made.size(), 9u) << "the combinations of the visible tasks";
  EXPECT_EQ(made.front().customer_name, "\u3000") << "the newest first";

  auto from_records = load_customer_directory(restored.db(), made);
  ASSERT_TRUE(from_records.ok()) << from_records.message();
  const std::vector<CustomerEntry> expected = {
      {"Acme", "Acme", 2}, {"Beta", "Beta", 2}, {"gamma", "gamma", 1}, {"别名", "另一个名字", 0}};
  EXPECT_EQ(*from_records, expected);
  EXPECT_EQ(*from_records, directory(restored));
}

}  // namespace
}  // namespace larkwell
