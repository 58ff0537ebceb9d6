#include "store/categories.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "store/preferences.h"
#include "test_support/store_cases.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using namespace std::chrono;
using test::StoreFixture;

using test::kSpringForwardEve;
using test::wall_at;

class Categories : public ::testing::TestWithParam<const char*> {
 protected:
  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{wall_at(kSpringForwardEve)};
  StoreFixture store_;

  std::vector<CategoryEntry> directory() {
    auto entries = load_category_directory(store_.db());
    EXPECT_TRUE(entries.ok()) << entries.message();
    return entries.ok() ? *entries : std::vector<CategoryEntry>();
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const CategoryEntry& entry : directory()) out.push_back(entry.original_name);
    return out;
  }
  std::optional<std::string> preference(std::string_view key) { return *read_preference(store_.db(), key); }
};

INSTANTIATE_TEST_SUITE_P(Zones, Categories, ::testing::ValuesIn(test::kTestTimeZones));

using Names = std::vector<std::string>;

TEST_P(Categories, EmptyStoreListsTheBuiltIns) {
  const std::vector<CategoryEntry> expected = {{"工作", "工作", false, true, "", 0},
                                               {"生活", "生活", false, true, "", 0},
                                               {"学习", "学习", false, true, "", 0}};
  EXPECT_EQ(directory(), expected);
}

TEST_P(Categories, TasksAddTheirCategoriesOncePerKey) {
  store_.insert_task(
      "a", {{"category", std::string("Work")}, {"updated_at", std::string("2026-01-03T00:00:00.000Z")}});
  store_.insert_task("b", {{"category", std::string("work")},
                           {"updated_at", std::string("2026-01-02T00:00:00.000Z")},
                           {"status", std::string("completed")}});
  store_.insert_task("c", {{"category", std::string("\u3000work ")}});
  store_.insert_task("archived",
                     {{"category", std::string("work")}, {"archived_at", std::string(test::kFixtureStamp)}});
  store_.insert_task("deleted",
                     {{"category", std::string("Gone")}, {"deleted_at", std::string(test::kFixtureStamp)}});
  store_.insert_task("none", {{"category", std::string("  ")}});
  store_.insert_task("study", {{"category", std::string("学习")}});
  store_.insert_preference("extra_categories", R"(["WORK","家务"])");

  std::vector<CategoryEntry> entries = directory();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[2], (CategoryEntry{"学习", "学习", false, true, "", 1}));
  EXPECT_EQ(entries[3], (CategoryEntry{"Work", "Work", false, false, "", 3})) << "spelled by the newest task";
  EXPECT_EQ(entries[4], (CategoryEntry{"家务", "家务", false, false, "", 0}));
}

TEST_P(Categories, DisplaySettingsApplyByKey) {
  store_.insert_task("a", {{"category", std::string("Home")}});
  store_.insert_preference("category_aliases", R"({"home":"家","工作":"上班"})");
  store_.insert_preference("category_colors", R"({"home":"#A1b2C3"})");
  store_.insert_preference("hidden_categories", R"(["home","生活"])");
  std::vector<CategoryEntry> entries = directory();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (CategoryEntry{"工作", "上班", false, true, "", 0}));
  EXPECT_EQ(entries[1], (CategoryEntry{"生活", "生活", true, true, "", 0}));
  EXPECT_EQ(entries[3], (CategoryEntry{"Home", "家", true, false, "#A1b2C3", 1}));
}

TEST_P(Categories, ExplicitOrderComesFirst) {
  store_.insert_task(
      "a", {{"category", std::string("B")}, {"updated_at", std::string("2026-01-03T00:00:00.000Z")}});
  store_.insert_task("b", {{"category", std::string("A")}});
  store_.insert_preference("category_order", R"(["学习","nothing","工作"])");
  EXPECT_EQ(names(), (Names{"学习", "工作", "生活", "B", "A"}));
}

TEST_P(Categories, UnreadableRowStopsTheList) {
  store_.insert_preference("category_colors", R"({"a":1})");
  EXPECT_EQ(load_category_directory(store_.db()).message(),
            "本地设置 category_colors 无法读取，请保留文件并检查");
  EXPECT_EQ(add_category(store_.db(), "新").message(), "本地设置 category_colors 无法读取，请保留文件并检查");
  EXPECT_FALSE(preference("extra_categories"));
}

TEST_P(Categories, Add) {
  store_.insert_task("a", {{"category", std::string("Client")}});
  const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
  struct Case {
    std::string name;
    std::string message;  // empty: added
  };
  const Case cases[] = {
      {" 学习 ", "这个分类已经有了"},
      {"client", "这个分类已经有了"},
      {twenty + "一", "分类名需为 1–20 个字"},
      {"\u3000 ", "分类名需为 1–20 个字"},
      {"  Travel ", ""},
      {"TRAVEL", "这个分类已经有了"},
      {twenty, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status added = add_category(store_.db(), c.name);
    EXPECT_EQ(added.ok() ? std::string() : added.message(), c.message);
  }
  EXPECT_EQ(preference("extra_categories"), "[\"Travel\",\"" + twenty + "\"]");
  EXPECT_EQ(names(), (Names{"工作", "生活", "学习", "Client", "Travel", twenty}));
}

TEST_P(Categories, RenameColorHideAndReorder) {
  ASSERT_TRUE(rename_category(store_.db(), " Home ", " 家 ").ok());
  ASSERT_TRUE(rename_category(store_.db(), "学习", "读书").ok());
  EXPECT_EQ(preference("category_aliases"), R"({"home":"家","学习":"读书"})");
  ASSERT_TRUE(rename_category(store_.db(), "HOME", "HOME ").ok()) << "its own name removes the alias";
  EXPECT_EQ(preference("category_aliases"), R"({"学习":"读书"})");
  EXPECT_EQ(rename_category(store_.db(), "学习", " ").message(), "分类名需为 1–20 个字");

  for (std::string_view color : {"#abc", " #A1B2C3 "}) {
    SCOPED_TRACE(color);
    EXPECT_TRUE(set_category_color(store_.db(), "工作", color).ok());
  }
  EXPECT_EQ(preference("category_colors"), R"({"工作":"#A1B2C3"})");
  for (std::string_view color : {"abc", "#abcd", "#ggg", "# abc", "#", "#abcdef0"}) {
    SCOPED_TRACE(color);
    EXPECT_EQ(set_category_color(store_.db(), "工作", color).message(), "颜色格式无效");
  }
  ASSERT_TRUE(set_category_color(store_.db(), "工作", "  ").ok());
  EXPECT_EQ(preference("category_colors"), "{}");

  ASSERT_TRUE(set_category_hidden(store_.db(), " Home", true).ok());
  ASSERT_TRUE(set_category_hidden(store_.db(), "生活", true).ok());
  ASSERT_TRUE(set_category_hidden(store_.db(), "home", true).ok());
  EXPECT_EQ(preference("hidden_categories"), R"(["生活","home"])") << "each key once, latest last";
  ASSERT_TRUE(set_category_hidden(store_.db(), "HOME", false).ok());
  ASSERT_TRUE(set_category_hidden(store_.db(), "other", false).ok());
  EXPECT_EQ(preference("hidden_categories"), R"(["生活"])");

  EXPECT_EQ(reorder_categories(store_.db(), {"", " \u3000"}).message(), "分类顺序无效");
  EXPECT_FALSE(preference("category_order"));
  ASSERT_TRUE(reorder_categories(store_.db(), {" A ", "a", "", "B", "生活"}).ok());
  EXPECT_EQ(preference("category_order"), R"(["A","B","生活"])");
}

TEST_P(Categories, DeleteClearsTasksAndSettingsTogether) {
  store_.insert_task("live", {{"category", std::string(" Client ")}, {"version", std::int64_t{3}}});
  store_.insert_task(
      "archived", {{"category", std::string("CLIENT")}, {"archived_at", std::string(test::kFixtureStamp)}});
  store_.insert_task("deleted",
                     {{"category", std::string("client")}, {"deleted_at", std::string(test::kFixtureStamp)}});
  store_.insert_task("other", {{"category", std::string("Clients")}});
  store_.insert_preference("category_aliases", R"({"client":"客户","other":"x"})");
  store_.insert_preference("category_colors", R"({"client":"#fff"})");
  store_.insert_preference("hidden_categories", R"(["client","x","client"])");
  store_.insert_preference("extra_categories", R"(["Client","Y"])");
  store_.insert_preference("category_order", R"(["cLiEnt","工作"])");

  auto cleared = delete_category(store_.db(), "\u3000client");
  ASSERT_TRUE(cleared.ok()) << cleared.message();
  EXPECT_EQ(*cleared, 2u);
  EXPECT_FALSE(store_.db().in_transaction());
  EXPECT_EQ(store_.task_column("live", "category"), "");
  EXPECT_EQ(store_.version_of("live"), 4);
  EXPECT_EQ(store_.task_column("live", "updated_at"), std::string(kSpringForwardEve));
  EXPECT_EQ(store_.task_column("archived", "category"), "");
  EXPECT_EQ(store_.version_of("archived"), 2);
  EXPECT_EQ(store_.task_column("deleted", "category"), "client") << "deleted rows keep it";
  EXPECT_EQ(store_.version_of("deleted"), 1);
  EXPECT_EQ(store_.task_column("other", "category"), "Clients");
  EXPECT_EQ(preference("category_aliases"), R"({"other":"x"})");
  EXPECT_EQ(preference("category_colors"), "{}");
  EXPECT_EQ(preference("hidden_categories"), R"(["x"])");
  EXPECT_EQ(preference("extra_categories"), R"(["Y"])");
  EXPECT_EQ(preference("category_order"), R"(["工作"])");
  EXPECT_EQ(names(), (Names{"工作", "生活", "学习", "Clients", "Y"}));
}

TEST_P(Categories, DeleteRefusalsAndUnknownNames) {
  for (std::string_view name : {"学习", " 工作 ", "生活"}) {
    EXPECT_EQ(delete_category(store_.db(), name).message(), "内置分类不能删除");
  }
  EXPECT_EQ(delete_category(store_.db(), " \u00a0").message(), "分类名不能为空");
  EXPECT_FALSE(preference("category_aliases")) << "nothing written on a refusal";

  auto unknown = delete_category(store_.db(), "nobody");
  ASSERT_TRUE(unknown.ok()) << unknown.message();
  EXPECT_EQ(*unknown, 0u);
  EXPECT_EQ(preference("category_aliases"), "{}");
  EXPECT_EQ(preference("extra_categories"), "[]");
}

TEST_P(Categories, FailedDeleteChangesNothing) {
  store_.insert_task("t", {{"category", std::string("Client")}});
  store_.insert_preference("extra_categories", R"(["Client"])");
  store_.exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON app_preferences WHEN NEW.key='category_order' "
      "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  store_.insert_preference("category_order", R"(["Client"])");
  EXPECT_EQ(delete_category(store_.db(), "client").message(),
            "本地数据操作失败，请检查磁盘空间和目录权限：disk I/O error");
  EXPECT_FALSE(store_.db().in_transaction());
  EXPECT_EQ(store_.task_column("t", "category"), "Client");
  EXPECT_EQ(store_.version_of("t"), 1);
  EXPECT_EQ(preference("extra_categories"), R"(["Client"])");

  store_.exec("UPDATE app_preferences SET value='{' WHERE key='extra_categories'");
  EXPECT_EQ(delete_category(store_.db(), "client").message(),
            "本地设置 extra_categories 无法读取，请保留文件并检查");
  EXPECT_EQ(store_.version_of("t"), 1);
}

TEST_P(Categories, SettingsComeBackWithTheCategory) {
  ASSERT_TRUE(rename_category(store_.db(), "Trip", "旅行").ok());
  ASSERT_TRUE(set_category_color(store_.db(), "Trip", "#123").ok());
  EXPECT_EQ(names(), (Names{"工作", "生活", "学习"})) << "settings alone make no category";
  store_.insert_task("t", {{"category", std::string("trip")}});
  EXPECT_EQ(directory().back(), (CategoryEntry{"trip", "旅行", false, false, "#123", 1}));
}

}  // namespace
}  // namespace larkwell
