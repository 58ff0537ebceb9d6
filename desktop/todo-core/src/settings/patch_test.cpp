#include "settings/patch.h"

#include <gtest/gtest.h>

#include "records/app_settings_json.h"

namespace larkwell {
namespace {

Result<AppSettings> patch_defaults(std::string_view patch_text) {
  return apply_settings_patch(default_app_settings(), nlohmann::json::parse(patch_text));
}

TEST(SettingsPatch, RefusedPatches) {
  struct Case {
    const char* patch;
    const char* message;
  };
  const Case cases[] = {
      {"[]", "设置格式不正确"},
      {"null", "设置格式不正确"},
      {"5", "设置格式不正确"},
      {R"("theme")", "设置格式不正确"},
      {"true", "设置格式不正确"},
      {R"({"theme":"light","fontSize":3})", "设置字段或值不正确"},
      {R"({"theme":null})", "设置字段或值不正确"},
      {R"({"panelOpacity":80.5})", "设置字段或值不正确"},
      {R"({"panelOpacity":1e2})", "设置字段或值不正确"},
      {R"({"panelOpacity":300})", "设置字段或值不正确"},
      {R"({"panelOpacity":-1})", "设置字段或值不正确"},
      {R"({"panelOpacity":"80"})", "设置字段或值不正确"},
      {R"({"panelOpacity":30})", "面板透明度需在 50%–100% 之间"},
      {R"({"reminderSnoozeMinutes":70000})", "设置字段或值不正确"},
      {R"({"reminderSnoozeMinutes":45})", "稍后提醒间隔只支持 10、30 分钟或 1、2、3 小时"},
      {R"({"syncEnabled":1})", "设置字段或值不正确"},
      {R"({"autoBackupFrequency":"Weekly"})", "设置字段或值不正确"},
      {R"({"quickDueOptions":[["明天",1,2]]})", "设置字段或值不正确"},
      {R"({"quickDueOptions":[{"label":"明天","days":1,"x":0}]})", "设置字段或值不正确"},
      {R"({"quickDueOptions":[{"label":"明天"}]})", "设置字段或值不正确"},
      {R"({"quickDueOptions":[{"label":"明天","days":2147483648}]})", "设置字段或值不正确"},
      {R"({"quickDueOptions":[{"label":"明天","days":400}]})", "标签名需为 1–12 个字，天数需为 0–365 的整数"},
      {R"({"quickDueOptions":[{"label":"明天","days":1},{"label":" 明天 ","days":2}]})",
       "完成日期标签名不能重复"},
      {R"({"customerLabel":"一二三四五六七八九十一二三"})", "客户字段名称无效"},
      {R"({"todoTabLabels":{"today":null}})", "设置字段或值不正确"},
      {R"({"todoTabOrder":"today"})", "设置字段或值不正确"},
  };
  for (const Case& c : cases) {
    Result<AppSettings> result = patch_defaults(c.patch);
    ASSERT_FALSE(result.ok()) << c.patch;
    EXPECT_EQ(result.message(), c.message) << c.patch;
  }
}

TEST(SettingsPatch, EmptyPatchGivesTheCurrentRecordTidied) {
  AppSettings current = default_app_settings();
  current.customer_label = "  顾客 ";
  current.theme = "dark";
  Result<AppSettings> result = apply_settings_patch(current, nlohmann::json::object());
  ASSERT_TRUE(result.ok()) << result.message();
  AppSettings expected = current;
  expected.customer_label = "顾客";
  EXPECT_EQ(*result, expected);
  EXPECT_EQ(current.customer_label, "  顾客 ") << "the current record is not touched";

  current.theme = "Dark";
  Result<AppSettings> broken = apply_settings_patch(current, nlohmann::json::object());
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.message(), "主题无效");
}

TEST(SettingsPatch, MembersAreReplacedWholeAndTrimmed) {
  AppSettings current = default_app_settings();
  current.todo_tab_labels = {{"pending", "待办"}, {"completed", "完成"}};
  current.last_auto_backup_at = "2026-01-01T00:00:00Z";

  Result<AppSettings> themed = apply_settings_patch(current, nlohmann::json::parse(R"({"theme":"light"})"));
  ASSERT_TRUE(themed.ok()) << themed.message();
  AppSettings expected = current;
  expected.theme = "light";
  EXPECT_EQ(*themed, expected);

  Result<AppSettings> labelled = apply_settings_patch(
      current, nlohmann::json::parse(
                   R"({"todoTabLabels":{"today":"  今日 "},"customerLabel":" 顾客 ","lastAutoBackupAt":null,)"
                   R"("quickDueOptions":[[" 下周 ",7],{"days":1,"label":"明天\u3000"}]})"));
  ASSERT_TRUE(labelled.ok()) << labelled.message();
  EXPECT_EQ(labelled->todo_tab_labels, (std::map<std::string, std::string>{{"today", "今日"}}));
  EXPECT_EQ(labelled->customer_label, "顾客");
  EXPECT_EQ(labelled->last_auto_backup_at, std::nullopt);
  EXPECT_EQ(labelled->quick_due_options, (std::vector<QuickDueSetting>{{"下周", 7}, {"明天", 1}}));

  Result<AppSettings> weekly = apply_settings_patch(
      current, nlohmann::json::parse(R"({"autoBackupFrequency":{"weekly":null},"startWithWindows":true})"));
  ASSERT_TRUE(weekly.ok()) << weekly.message();
  EXPECT_EQ(weekly->auto_backup_frequency, AutoBackupFrequency::weekly);
  EXPECT_TRUE(weekly->start_with_windows);
}

TEST(SettingsPatch, ValueFormMatchesTheText) {
  AppSettings s = default_app_settings();
  s.todo_tab_labels = {{"today", "今\"日"}};
  s.last_auto_backup_at = "2026-02-03T04:05:06.000Z";
  s.auto_backup_frequency = AutoBackupFrequency::weekly;
  s.quick_due_options = {{"x", -5}};
  const nlohmann::json value = app_settings_to_json_value(s);
  EXPECT_EQ(value.size(), 38u);
  EXPECT_EQ(value, nlohmann::json::parse(write_app_settings_json(s)));
  Result<AppSettings> back = read_app_settings_value(value);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(app_settings_to_json_value(default_app_settings())["lastAutoBackupAt"], nullptr);
}

}  // namespace
}  // namespace larkwell
