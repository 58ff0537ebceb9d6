#include "store/customers.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace larkwell
