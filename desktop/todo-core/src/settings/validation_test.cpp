#include "settings/validation.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/test_support/repeat_text.h"

namespace larkwell {
namespace {

using Change = std::function<void(AppSettings&)>;

struct ValidationCase {
  const char* name;
  Change change;
  const char* message;  // nullptr: the record passes
};

const char* const kLimit = "浮球菜单任务数量须为 1 到 10";
const char* const kKeep = "自动备份保留份数须为 1 到 10";
const char* const kTheme = "主题无效";
const char* const kPanelPalette = "面板配色无效";
const char* const kBallPalette = "浮球配色无效";
const char* const kSketch = "线框配色无效";
const char* const kOpacity = "面板透明度需在 50%–100% 之间";
const char* const kLevel = "窗口层级无效";
const char* const kClose = "关闭行为无效";
const char* const kSkin = "浮球皮肤无效";
const char* const kOpenOn = "浮球展开方式无效";
const char* const kProvider = "AI 服务商无效";
const char* const kSnooze = "稍后提醒间隔只支持 10、30 分钟或 1、2、3 小时";
const char* const kSort = "列表排序方式无效";
const char* const kCustomer = "客户字段名称无效";
const char* const kDaily = "提醒时间请使用有效的 HH:mm（如 09:00）";
const char* const kQuietStart = "免打扰开始时间请使用有效的 HH:mm（如 23:00）";
const char* const kQuietEnd = "免打扰结束时间请使用有效的 HH:mm（如 23:00）";
const char* const kQuickCount = "请保留 1–12 个完成日期标签";
const char* const kQuickEntry = "标签名需为 1–12 个字，天数需为 0–365 的整数";
const char* const kQuickRepeat = "完成日期标签名不能重复";
const char* const kTabOrder = "任务标签顺序无效";
const char* const kTabLabels = "任务标签文字无效";
const char* const kTabHidden = "隐藏的状态无效";

using testing::repeat;

std::vector<QuickDueSetting> quick(int count) {
  std::vector<QuickDueSetting> out;
  for (int i = 0; i < count; ++i) out.push_back({"d" + std::to_string(i), i});
  return out;
}

TEST(SettingsValidation, EachRuleInOrder) {
  const ValidationCase cases[] = {
      {"defaults", [](AppSettings&) {}, nullptr},
      {"limit 0", [](AppSettings& s) { s.floating_ball_task_limit = 0; }, kLimit},
      {"limit 11", [](AppSettings& s) { s.floating_ball_task_limit = 11; }, kLimit},
      {"limit 1 and 10",
       [](AppSettings& s) {
         s.floating_ball_task_limit = 10;
         s.auto_backup_keep = 1;
       },
       nullptr},
      {"limit before keep",
       [](AppSettings& s) {
         s.floating_ball_task_limit = 0;
         s.auto_backup_keep = 0;
       },
       kLimit},
      {"keep 11", [](AppSettings& s) { s.auto_backup_keep = 11; }, kKeep},
      {"theme Dark", [](AppSettings& s) { s.theme = "Dark"; }, kTheme},
      {"theme spaced", [](AppSettings& s) { s.theme = " dark"; }, kTheme},
      {"theme before opacity",
       [](AppSettings& s) {
         s.theme = "Dark";
         s.panel_opacity = 30;
       },
       kTheme},
      {"theme light", [](AppSettings& s) { s.theme = "light"; }, nullptr},
      {"panel Default", [](AppSettings& s) { s.panel_palette = "Default"; }, kPanelPalette},
      {"ball orange", [](AppSettings& s) { s.floating_ball_palette = "orange"; }, kBallPalette},
      {"ball sage", [](AppSettings& s) { s.floating_ball_palette = "sage"; }, nullptr},
      {"sketch pink", [](AppSettings& s) { s.floating_ball_sketch_palette = "pink"; }, kSketch},
      {"sketch white", [](AppSettings& s) { s.floating_ball_sketch_palette = "white"; }, nullptr},
      {"opacity 49", [](AppSettings& s) { s.panel_opacity = 49; }, kOpacity},
      {"opacity 101", [](AppSettings& s) { s.panel_opacity = 101; }, kOpacity},
      {"opacity 50", [](AppSettings& s) { s.panel_opacity = 50; }, nullptr},
      {"level", [](AppSettings& s) { s.window_level = "above"; }, kLevel},
      {"close", [](AppSettings& s) { s.close_action = "hide"; }, kClose},
      {"skin", [](AppSettings& s) { s.floating_ball_skin = "Quibba"; }, kSkin},
      {"open on", [](AppSettings& s) { s.floating_ball_open_on = "press"; }, kOpenOn},
      {"provider", [](AppSettings& s) { s.ai_provider = "openai"; }, kProvider},
      {"snooze 15", [](AppSettings& s) { s.reminder_snooze_minutes = 15; }, nullptr},
      {"snooze 5", [](AppSettings& s) { s.reminder_snooze_minutes = 5; }, nullptr},
      {"snooze 180", [](AppSettings& s) { s.reminder_snooze_minutes = 180; }, nullptr},
      {"snooze 0", [](AppSettings& s) { s.reminder_snooze_minutes = 0; }, kSnooze},
      {"snooze 20", [](AppSettings& s) { s.reminder_snooze_minutes = 20; }, kSnooze},
      {"snooze 240", [](AppSettings& s) { s.reminder_snooze_minutes = 240; }, kSnooze},
      {"sort", [](AppSettings& s) { s.todo_sort_order = "title"; }, kSort},
      {"customer spaced", [](AppSettings& s) { s.customer_label = "  客户  "; }, nullptr},
      {"customer ideographic spaces", [](AppSettings& s) { s.customer_label = "\u3000\u3000"; }, kCustomer},
      {"customer empty", [](AppSettings& s) { s.customer_label = ""; }, kCustomer},
      {"customer 12", [](AppSettings& s) { s.customer_label = repeat("客", 12); }, nullptr},
      {"customer 13", [](AppSettings& s) { s.customer_label = repeat("客", 13); }, kCustomer},
      {"daily 23:59", [](AppSettings& s) { s.daily_reminder_time = "23:59"; }, nullptr},
      {"daily 00:00", [](AppSettings& s) { s.daily_reminder_time = "00:00"; }, nullptr},
      {"daily 9:00", [](AppSettings& s) { s.daily_reminder_time = "9:00"; }, kDaily},
      {"daily 24:00", [](AppSettings& s) { s.daily_reminder_time = "24:00"; }, kDaily},
      {"daily 0900", [](AppSettings& s) { s.daily_reminder_time = "0900"; }, kDaily},
      {"quiet start", [](AppSettings& s) { s.quiet_hours_start = "23:00:00"; }, kQuietStart},
      {"quiet end 7:00", [](AppSettings& s) { s.quiet_hours_end = "7:00"; }, kQuietEnd},
      {"quick none", [](AppSettings& s) { s.quick_due_options.clear(); }, kQuickCount},
      {"quick 12", [](AppSettings& s) { s.quick_due_options = quick(12); }, nullptr},
      {"quick 13", [](AppSettings& s) { s.quick_due_options = quick(13); }, kQuickCount},
      {"days 366", [](AppSettings& s) { s.quick_due_options[1].days = 366; }, kQuickEntry},
      {"days -1", [](AppSettings& s) { s.quick_due_options[1].days = -1; }, kQuickEntry},
      {"days 0 and 365",
       [](AppSettings& s) {
         s.quick_due_options = {{"a", 0}, {"b", 365}};
       },
       nullptr},
      {"label blank", [](AppSettings& s) { s.quick_due_options[0].label = " \t"; }, kQuickEntry},
      {"label 13", [](AppSettings& s) { s.quick_due_options[0].label = repeat("天", 13); }, kQuickEntry},
      {"label spaced repeat",
       [](AppSettings& s) {
         s.quick_due_options = {{"明天", 1}, {" 明天 ", 2}};
       },
       kQuickRepeat},
      {"label case repeat",
       [](AppSettings& s) {
         s.quick_due_options = {{"Today", 0}, {"today", 1}};
       },
       kQuickRepeat},
      {"label Greek case repeat",
       [](AppSettings& s) {
         s.quick_due_options = {{"ΣΑ", 0}, {"σα", 1}};
       },
       kQuickRepeat},
      {"entry check before repeat",
       [](AppSettings& s) {
         s.quick_due_options = {{"明天", 1}, {"明天", 400}};
       },
       kQuickEntry},
      {"order archived",
       [](AppSettings& s) {
         s.todo_tab_order = {"today", "pending", "in_progress", "archived"};
       },
       kTabOrder},
      {"order three", [](AppSettings& s) { s.todo_tab_order.pop_back(); }, kTabOrder},
      {"order five", [](AppSettings& s) { s.todo_tab_order.push_back("today"); }, kTabOrder},
      {"order twice",
       [](AppSettings& s) {
         s.todo_tab_order = {"today", "today", "in_progress", "completed"};
       },
       kTabOrder},
      {"order shuffled",
       [](AppSettings& s) {
         s.todo_tab_order = {"completed", "today", "in_progress", "pending"};
       },
       nullptr},
      {"labels archived",
       [](AppSettings& s) {
         s.todo_tab_labels = {{"archived", "归档"}};
       },
       nullptr},
      {"labels long",
       [](AppSettings& s) {
         s.todo_tab_labels = {{"today", repeat("今", 40)}};
       },
       nullptr},
      {"labels done",
       [](AppSettings& s) {
         s.todo_tab_labels = {{"done", "完成"}};
       },
       kTabLabels},
      {"labels blank",
       [](AppSettings& s) {
         s.todo_tab_labels = {{"today", "  "}};
       },
       kTabLabels},
      {"hidden all five",
       [](AppSettings& s) {
         s.todo_tab_hidden = {"archived", "today", "pending", "in_progress", "completed"};
       },
       nullptr},
      {"hidden archived twice",
       [](AppSettings& s) {
         s.todo_tab_hidden = {"archived", "archived"};
       },
       kTabHidden},
      {"hidden unknown", [](AppSettings& s) { s.todo_tab_hidden = {"later"}; }, kTabHidden},
      // Rules 20 to 23 come after every earlier rule.
      {"keep before quick",
       [](AppSettings& s) {
         s.auto_backup_keep = 0;
         s.quick_due_options.clear();
       },
       kKeep},
      {"quick before order",
       [](AppSettings& s) {
         s.quick_due_options.clear();
         s.todo_tab_order.clear();
       },
       kQuickCount},
      {"order before labels",
       [](AppSettings& s) {
         s.todo_tab_order.clear();
         s.todo_tab_labels = {{"x", "y"}};
       },
       kTabOrder},
      {"labels before hidden",
       [](AppSettings& s) {
         s.todo_tab_labels = {{"x", "y"}};
         s.todo_tab_hidden = {"x"};
       },
       kTabLabels},
      {"quiet start before end",
       [](AppSettings& s) {
         s.quiet_hours_start = "x";
         s.quiet_hours_end = "y";
       },
       kQuietStart},
      {"customer before daily",
       [](AppSettings& s) {
         s.customer_label = "";
         s.daily_reminder_time = "";
       },
       kCustomer},
  };
  for (const ValidationCase& c : cases) {
    AppSettings s = default_app_settings();
    c.change(s);
    const AppSettings before = s;
    Status status = validate_app_settings(s);
    if (c.message) {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.message(), c.message) << c.name;
    } else {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.message();
    }
    EXPECT_EQ(s, before) << c.name << ": the record is never corrected";
  }
}

}  // namespace
}  // namespace larkwell
