#include "store/preferences.h"

#include <gtest/gtest.h>

#include "records/selection_capture_json.h"
#include "store/preference_records.h"
#include "store/settings_rows.h"
#include "store/workflow_definition.h"
#include "test_support/store_fixture.h"

namespace larkwell {
namespace {

using test::StoreFixture;

TEST(Preferences, ReadAndWriteRows) {
  StoreFixture store;
  EXPECT_FALSE(read_preference(store.db(), "k").value());
  ASSERT_TRUE(write_preferences(store.db(), {{"k", "1"}, {"j", "2"}}).ok());
  ASSERT_TRUE(write_preferences(store.db(), {{"k", "3"}}).ok());
  EXPECT_EQ(read_preference(store.db(), "k").value(), "3");
  EXPECT_EQ(read_preference(store.db(), "j").value(), "2");
  EXPECT_FALSE(store.db().in_transaction());

  store.exec("PRAGMA ignore_check_constraints=ON; UPDATE app_preferences SET value=X'41' WHERE key='j'");
  auto blob = read_preference(store.db(), "j");
  EXPECT_EQ(blob.message().rfind("本地数据操作失败，请检查磁盘空间和目录权限：", 0), 0u) << blob.message();
}

TEST(Preferences, WriteIsAllOrNothing) {
  StoreFixture store;
  store.insert_preference("a", "old");
  store.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON app_preferences WHEN NEW.key='b' "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  EXPECT_EQ(write_preferences(store.db(), {{"a", "new"}, {"b", "x"}}).message(),
            "本地数据操作失败，请检查磁盘空间和目录权限：database or disk is full");
  EXPECT_FALSE(store.db().in_transaction());
  EXPECT_EQ(read_preference(store.db(), "a").value(), "old");
}

TEST(Preferences, StringReaders) {
  StoreFixture store;
  EXPECT_TRUE(read_string_list_preference(store.db(), "category_order")->empty());
  EXPECT_TRUE(read_string_set_preference(store.db(), "hidden_customers")->empty());
  EXPECT_TRUE(read_string_map_preference(store.db(), "category_aliases")->empty());
  store.insert_preference("category_order", R"(["b","a","b"])");
  store.insert_preference("hidden_customers", R"(["b","a","b"])");
  store.insert_preference("category_aliases", R"({"z":"甲","a":"乙"})");
  EXPECT_EQ(*read_string_list_preference(store.db(), "category_order"),
            (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(*read_string_set_preference(store.db(), "hidden_customers"), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(*read_string_map_preference(store.db(), "category_aliases"),
            (std::map<std::string, std::string>{{"a", "乙"}, {"z", "甲"}}));

  const std::pair<const char*, const char*> unreadable[] = {
      {"extra_categories", R"(["a",1])"}, {"hidden_categories", "{}"},
      {"category_colors", R"({"a":1})"},  {"customer_aliases", R"({"a":"x","a":"y"})"},
      {"category_order", "[] ,"},
  };
  store.exec("DELETE FROM app_preferences");
  for (const auto& [key, value] : unreadable) {
    SCOPED_TRACE(key);
    store.insert_preference(key, value);
    std::string message = std::string("本地设置 ") + key + " 无法读取，请保留文件并检查";
    std::string_view k = key;
    if (k == "category_colors" || k == "customer_aliases")
      EXPECT_EQ(read_string_map_preference(store.db(), key).message(), message);
    else
      EXPECT_EQ(read_string_list_preference(store.db(), key).message(), message);
    EXPECT_EQ(read_preference(store.db(), key).value(), value) << "left as it is";
  }
}

TEST(PreferenceRecords, SmartArrange) {
  StoreFixture store;
  auto defaults = load_smart_arrange_preferences(store.db());
  ASSERT_TRUE(defaults.ok()) << defaults.message();
  EXPECT_EQ(*defaults, (SmartArrangePreferences{false, SmartArrangeSource::official}));
  SmartArrangePreferences byok{true, SmartArrangeSource::byok};
  ASSERT_TRUE(save_smart_arrange_preferences(store.db(), byok).ok());
  EXPECT_EQ(read_preference(store.db(), "smart_arrange").value(), R"({"enabled":true,"source":"byok"})");
  EXPECT_EQ(*load_smart_arrange_preferences(store.db()), byok);
  store.exec("UPDATE app_preferences SET value='{\"enabled\":true}' WHERE key='smart_arrange'");
  EXPECT_EQ(load_smart_arrange_preferences(store.db()).message(), "智能整理设置无法读取，请重新设置");
  ASSERT_TRUE(save_smart_arrange_preferences(store.db(), byok).ok()) << "a save replaces a bad value";
}

TEST(PreferenceRecords, SelectionCapture) {
  StoreFixture store;
  auto defaults = load_selection_capture_preferences(store.db());
  ASSERT_TRUE(defaults.ok()) << defaults.message();
  EXPECT_FALSE(defaults->enabled);
  EXPECT_TRUE(defaults->excluded_apps.empty());
  EXPECT_EQ(defaults->actions, default_selection_actions());

  SelectionCapturePreferences wanted;
  wanted.enabled = true;
  wanted.excluded_apps = {"  Calc.EXE\u3000", "calc.exe", "Notepad.exe"};
  wanted.actions = {{SelectionAction::append, false},
                    {SelectionAction::copy, true},
                    {SelectionAction::generate, true},
                    {SelectionAction::translate, true},
                    {SelectionAction::read_aloud, false}};
  auto saved = save_selection_capture_preferences(store.db(), wanted);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->excluded_apps, (std::vector<std::string>{"calc.exe", "notepad.exe"}));
  EXPECT_EQ(saved->actions, wanted.actions) << "the order is the user's";
  EXPECT_EQ(*load_selection_capture_preferences(store.db()), *saved);

  store.exec("UPDATE app_preferences SET value='[' WHERE key='selection_capture'");
  EXPECT_EQ(load_selection_capture_preferences(store.db()).message(), "划词设置无法读取");
}

TEST(PreferenceRecords, SelectionCaptureRefusals) {
  auto with_apps = [](std::vector<std::string> apps) {
    SelectionCapturePreferences p;
    p.excluded_apps = std::move(apps);
    return p;
  };
  SelectionCapturePreferences twice;
  twice.actions[4] = {SelectionAction::generate, true};
  SelectionCapturePreferences four;
  four.actions.pop_back();
  struct Case {
    const char* name;
    SelectionCapturePreferences preferences;
    const char* message;
  };
  const Case cases[] = {
      {"an action twice", twice, "划词按钮配置无效"},
      {"four actions", four, "划词按钮配置无效"},
      {"101 programs, all the same", with_apps(std::vector<std::string>(101, "a.exe")),
       "不显示的应用数量超过限制"},
      {"a vertical bar", with_apps({"a|b.exe"}), "应用标识无效"},
      {"spaces only", with_apps({" \u3000 "}), "应用标识无效"},
      {"121 characters", with_apps({std::string(121, 'a')}), "应用标识无效"},
      {"a tab inside", with_apps({"a\tb.exe"}), "应用标识无效"},
      {"a C1 control", with_apps({"a\u0085b"}), "应用标识无效"},
  };
  StoreFixture store;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save_selection_capture_preferences(store.db(), c.preferences).message(), c.message);
    EXPECT_FALSE(read_preference(store.db(), "selection_capture").value()) << "nothing is written";
  }
  EXPECT_TRUE(save_selection_capture_preferences(store.db(), with_apps({std::string(120, 'a')})).ok());
  EXPECT_TRUE(
      save_selection_capture_preferences(store.db(), with_apps(std::vector<std::string>(100, "a"))).ok());
  EXPECT_EQ(normalize_excluded_app("ÄRGER.EXE"), "ärger.exe");
}

TEST(SettingsRows, ThemeRowWinsOverTheRecord) {
  StoreFixture store;
  auto defaults = load_app_settings(store.db());
  ASSERT_TRUE(defaults.ok()) << defaults.message();
  EXPECT_EQ(*defaults, default_app_settings());
  EXPECT_EQ(defaults->theme, "system");

  auto light = update_app_settings(store.db(), {{"theme", "light"}, {"customerLabel", " 事项 "}});
  ASSERT_TRUE(light.ok()) << light.message();
  EXPECT_EQ(light->customer_label, "事项");
  EXPECT_EQ(read_preference(store.db(), "theme").value(), "light");
  EXPECT_EQ(*load_app_settings(store.db()), *light);

  ASSERT_TRUE(set_theme(store.db(), "dark").ok());
  auto dark = load_app_settings(store.db());
  ASSERT_TRUE(dark.ok()) << dark.message();
  EXPECT_EQ(dark->theme, "dark");
  EXPECT_EQ(dark->customer_label, "事项");
  EXPECT_NE(read_preference(store.db(), "app_settings").value()->find("\"light\""), std::string::npos)
      << "set_theme leaves the record alone";
  for (const char* bad : {"Dark", " dark", "dark ", ""})
    EXPECT_EQ(set_theme(store.db(), bad).message(), "不支持的主题选项");
  EXPECT_EQ(read_theme_preference(store.db()).value(), "dark");

  // A theme row of another text fails the settings check on every load.
  store.exec("UPDATE app_preferences SET value='Dark' WHERE key='theme'");
  EXPECT_EQ(load_app_settings(store.db()).message(), "主题无效");
  EXPECT_EQ(update_app_settings(store.db(), {{"customerLabel", "客户"}}).message(), "主题无效");
  ASSERT_TRUE(set_theme(store.db(), "light").ok()) << "the theme command cures it";
  EXPECT_TRUE(load_app_settings(store.db()).ok());
}

TEST(SettingsRows, EveryLoadFollowsTheStoredTexts) {
  StoreFixture first;
  StoreFixture second;
  ASSERT_TRUE(update_app_settings(first.db(), {{"customerLabel", "事项"}}).ok());
  // Two stores read in turn, each with its own record.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(load_app_settings(first.db())->customer_label, "事项");
    EXPECT_EQ(*load_app_settings(second.db()), default_app_settings());
  }
  // A record changed under the program, then one that cannot be read, then the first again.
  const std::string kept = read_preference(first.db(), "app_settings").value().value();
  std::string changed = kept;
  changed.replace(changed.find("事项"), std::string("事项").size(), "来源");
  first.exec("UPDATE app_preferences SET value='" + changed + "' WHERE key='app_settings'");
  EXPECT_EQ(load_app_settings(first.db())->customer_label, "来源");
  first.exec("UPDATE app_preferences SET value='not json' WHERE key='app_settings'");
  EXPECT_EQ(load_app_settings(first.db()).message(), "本地设置 app_settings 无法读取，请保留文件并检查");
  first.exec("UPDATE app_preferences SET value='" + kept + "' WHERE key='app_settings'");
  EXPECT_EQ(load_app_settings(first.db())->customer_label, "事项");
}

TEST(SettingsRows, RefusedUpdatesWriteNothing) {
  StoreFixture store;
  EXPECT_EQ(update_app_settings(store.db(), nlohmann::json::array({1})).message(), "设置格式不正确");
  EXPECT_EQ(update_app_settings(store.db(), {{"panelOpacity", "high"}}).message(), "设置字段或值不正确");
  EXPECT_FALSE(read_preference(store.db(), "app_settings").value());
  EXPECT_FALSE(read_preference(store.db(), "theme").value());

  store.insert_preference("app_settings", "not json");
  EXPECT_EQ(load_app_settings(store.db()).message(), "本地设置 app_settings 无法读取，请保留文件并检查");
  EXPECT_EQ(update_app_settings(store.db(), {{"theme", "dark"}}).message(),
            "本地设置 app_settings 无法读取，请保留文件并检查");
  EXPECT_EQ(read_preference(store.db(), "app_settings").value(), "not json");

  store.exec("DELETE FROM app_preferences");
  store.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON app_preferences WHEN NEW.key='theme' "
      "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  EXPECT_EQ(update_app_settings(store.db(), {{"theme", "dark"}}).message(),
            "本地数据操作失败，请检查磁盘空间和目录权限：disk I/O error");
  EXPECT_FALSE(read_preference(store.db(), "app_settings").value()) << "both rows or neither";
}

TEST(SettingsRows, NavigationSyncState) {
  StoreFixture store;
  ASSERT_TRUE(save_navigation_sync_state(store.db(), std::nullopt, std::nullopt, "{\"v\":1}").ok());
  EXPECT_EQ(read_preference(store.db(), "sync_navigation_state").value(), "{\"v\":1}");
  EXPECT_FALSE(read_preference(store.db(), "app_settings").value());
  EXPECT_FALSE(read_preference(store.db(), "task_workflow_definition").value());

  // A refused definition writes neither the settings nor the state.
  WorkflowDefinition broken{0, {}};
  EXPECT_EQ(save_navigation_sync_state(store.db(), nlohmann::json{{"theme", "dark"}}, broken, "{\"v\":2}")
                .message(),
            "状态流转需保留起点、至少一个中间阶段和完成终点");
  EXPECT_FALSE(read_preference(store.db(), "app_settings").value());
  EXPECT_EQ(read_preference(store.db(), "sync_navigation_state").value(), "{\"v\":1}");

  EXPECT_EQ(save_navigation_sync_state(store.db(), nlohmann::json::array(), std::nullopt, "x").message(),
            "设置格式不正确");

  WorkflowDefinition incoming = default_workflow_definition();
  incoming.revision = 9;
  incoming.stages[1].name = "处理中";
  ASSERT_TRUE(
      save_navigation_sync_state(store.db(), nlohmann::json{{"theme", "dark"}}, incoming, "{\"v\":3}").ok());
  EXPECT_EQ(read_preference(store.db(), "theme").value(), "dark");
  EXPECT_EQ(load_app_settings(store.db())->theme, "dark");
  EXPECT_EQ(read_workflow_definition(store.db())->revision, 1);
  EXPECT_EQ(read_preference(store.db(), "sync_navigation_state").value(), "{\"v\":3}");
}

}  // namespace
}  // namespace larkwell
