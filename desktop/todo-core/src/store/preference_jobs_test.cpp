#include "store/preference_jobs.h"

#include <gtest/gtest.h>

#include "records/app_settings_json.h"
#include "store/preference_records.h"
#include "store/preferences.h"
#include "store/settings_rows.h"
#include "test_support/store_fixture.h"

namespace larkwell {
namespace {

using test::StoreFixture;

std::optional<std::string> stored(StoreFixture& store, std::string_view key) {
  return store.value("app_preferences", "key", key, "value");
}

TEST(PreferenceJobs, SignOutSwitchesOnlyOfficialSmartArrangeOff) {
  {
    StoreFixture store;
    ASSERT_TRUE(reset_official_smart_arrange(store.db()).ok());
    EXPECT_EQ(stored(store, "smart_arrange"), R"({"enabled":false,"source":"official"})");
  }
  {
    StoreFixture store;
    store.insert_preference("smart_arrange", R"({"enabled":true,"source":"official"})");
    ASSERT_TRUE(reset_official_smart_arrange(store.db()).ok());
    EXPECT_EQ(stored(store, "smart_arrange"), R"({"enabled":false,"source":"official"})");
  }
  {
    StoreFixture store;
    store.insert_preference("smart_arrange", R"({"source":"byok","enabled":true})");
    ASSERT_TRUE(reset_official_smart_arrange(store.db()).ok());
    EXPECT_EQ(stored(store, "smart_arrange"), R"({"source":"byok","enabled":true})") << "left as it was";
  }
  {
    StoreFixture store;
    store.insert_preference("smart_arrange", R"({"enabled":"yes"})");
    EXPECT_EQ(reset_official_smart_arrange(store.db()).message(), "智能整理设置无法读取，请重新设置");
    EXPECT_EQ(stored(store, "smart_arrange"), R"({"enabled":"yes"})");
  }
}

TEST(PreferenceJobs, SyncSwitchGoesThroughTheSettingsChecks) {
  StoreFixture store;
  ASSERT_TRUE(apply_sync_enabled(store.db(), true).ok());
  EXPECT_TRUE(load_app_settings(store.db())->sync_enabled);
  ASSERT_TRUE(apply_sync_enabled(store.db(), false).ok());
  EXPECT_FALSE(load_app_settings(store.db())->sync_enabled);

  // A stored record that breaks a rule refuses the switch and stays as it is.
  AppSettings broken = default_app_settings();
  broken.panel_opacity = 20;
  ASSERT_TRUE(write_preferences(store.db(), {{"app_settings", write_app_settings_json(broken)}}).ok());
  const auto before = stored(store, "app_settings");
  EXPECT_EQ(apply_sync_enabled(store.db(), true).message(), "面板透明度需在 50%–100% 之间");
  EXPECT_EQ(stored(store, "app_settings"), before);

  ASSERT_TRUE(write_preferences(store.db(), {{"app_settings", "{"}}).ok());
  EXPECT_EQ(apply_sync_enabled(store.db(), true).message(),
            "本地设置 app_settings 无法读取，请保留文件并检查");
  EXPECT_EQ(stored(store, "app_settings"), "{");
}

TEST(PreferenceJobs, SelectionPreferencesAreSavedNormalised) {
  StoreFixture store;
  SelectionCapturePreferences p{true, {" Code.EXE ", "code.exe", "Zed"}, default_selection_actions()};
  auto saved = apply_selection_preferences(store.db(), p);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->excluded_apps, (std::vector<std::string>{"code.exe", "zed"}));
  p.actions.pop_back();
  EXPECT_EQ(apply_selection_preferences(store.db(), p).message(), "划词按钮配置无效");
  EXPECT_EQ(load_selection_capture_preferences(store.db())->excluded_apps, saved->excluded_apps);
}

TEST(PreferenceJobs, ExcludingAProgram) {
  {
    StoreFixture store;  // nothing stored: the default record with that one program
    auto saved = apply_selection_exclusion(store.db(), " Notepad.EXE");
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(*saved, (SelectionCapturePreferences{false, {"notepad.exe"}, default_selection_actions()}));
    auto again = apply_selection_exclusion(store.db(), "notepad.exe");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *saved) << "an excluded program is not added twice";
    EXPECT_EQ(apply_selection_exclusion(store.db(), "a|b").message(), "应用标识无效");
    EXPECT_EQ(*load_selection_capture_preferences(store.db()), *saved);
  }
  {
    StoreFixture store;
    std::vector<std::string> hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back("app" + std::to_string(i));
    ASSERT_TRUE(apply_selection_preferences(store.db(), {true, hundred, default_selection_actions()}).ok());
    EXPECT_EQ(apply_selection_exclusion(store.db(), "app0").message(), "不显示的应用数量超过限制");
  }
  {
    StoreFixture store;
    store.insert_preference("selection_capture", "[");
    EXPECT_EQ(apply_selection_exclusion(store.db(), "x").message(), "划词设置无法读取");
  }
}

}  // namespace
}  // namespace larkwell
