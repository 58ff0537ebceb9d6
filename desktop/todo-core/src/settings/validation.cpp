#include "settings/validation.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/text.h"
#include "settings/clock_text.h"

namespace larkwell {

namespace {

bool one_of(std::string_view value, std::span<const std::string_view> accepted) {
  return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}
bool one_of(std::string_view value, std::initializer_list<std::string_view> accepted) {
  return one_of(value, std::span<const std::string_view>(accepted.begin(), accepted.size()));
}

constexpr std::string_view kPalettes[] = {"default", "apricot", "blue", "pink", "sage"};
constexpr std::string_view kOrderTabs[] = {"today", "pending", "in_progress", "completed"};
constexpr std::string_view kTabs[] = {"today", "pending", "in_progress", "completed", "archived"};

// Trimmed text of 1 to `max` characters.
bool trimmed_length_within(std::string_view text, std::size_t max) {
  const std::string trimmed = trim_white_space(text);
  return !trimmed.empty() && scalar_count(trimmed) <= max;
}

// Each id one of `accepted`, none twice.
bool distinct_ids(const std::vector<std::string>& ids, std::span<const std::string_view> accepted) {
  std::set<std::string_view> seen;
  for (const std::string& id : ids) {
    if (!one_of(id, accepted) || !seen.insert(id).second) return false;
  }
  return true;
}

Status check_quick_due_options(const std::vector<QuickDueSetting>& options) {
  if (options.empty() || options.size() > 12) return fail("请保留 1–12 个完成日期标签");
  std::set<std::string> labels;
  for (const QuickDueSetting& option : options) {
    if (!trimmed_length_within(option.label, 12) || option.days < 0 || option.days > 365) {
      return fail("标签名需为 1–12 个字，天数需为 0–365 的整数");
    }
    if (!labels.insert(to_lowercase(trim_white_space(option.label))).second) {
      return fail("完成日期标签名不能重复");
    }
  }
  return {};
}

bool allowed_snooze(std::uint16_t minutes) {
  switch (minutes) {
    case 5:
    case 10:
    case 15:
    case 30:
    case 60:
    case 120:
    case 180:
      return true;
    default:
      return false;
  }
}

}  // namespace

Status validate_app_settings(const AppSettings& s) {
  if (s.floating_ball_task_limit < 1 || s.floating_ball_task_limit > 10) {
    return fail("浮球菜单任务数量须为 1 到 10");
  }
  if (s.auto_backup_keep < 1 || s.auto_backup_keep > 10) return fail("自动备份保留份数须为 1 到 10");
  if (!one_of(s.theme, {"dark", "light", "system"})) return fail("主题无效");
  if (!one_of(s.panel_palette, kPalettes)) return fail("面板配色无效");
  if (!one_of(s.floating_ball_palette, kPalettes)) return fail("浮球配色无效");
  if (!one_of(s.floating_ball_sketch_palette, {"blue", "orange", "black", "white", "green"})) {
    return fail("线框配色无效");
  }
  if (s.panel_opacity < 50 || s.panel_opacity > 100) return fail("面板透明度需在 50%–100% 之间");
  if (!one_of(s.window_level, {"normal", "top"})) return fail("窗口层级无效");
  if (!one_of(s.close_action, {"tray", "exit"})) return fail("关闭行为无效");
  if (!one_of(s.floating_ball_skin, {"classic", "quibba"})) return fail("浮球皮肤无效");
  if (!one_of(s.floating_ball_open_on, {"hover", "click"})) return fail("浮球展开方式无效");
  if (!one_of(s.ai_provider, {"deepseek", "qwen", "glm"})) return fail("AI 服务商无效");
  // Seven values pass although the message names five.
  if (!allowed_snooze(s.reminder_snooze_minutes)) {
    return fail("稍后提醒间隔只支持 10、30 分钟或 1、2、3 小时");
  }
  if (!one_of(s.todo_sort_order, {"due", "added"})) return fail("列表排序方式无效");
  if (!trimmed_length_within(s.customer_label, 12)) return fail("客户字段名称无效");
  if (!is_valid_clock_text(s.daily_reminder_time)) return fail("提醒时间请使用有效的 HH:mm（如 09:00）");
  // Both quiet-hour messages show 23:00 as the example.
  if (!is_valid_clock_text(s.quiet_hours_start)) return fail("免打扰开始时间请使用有效的 HH:mm（如 23:00）");
  if (!is_valid_clock_text(s.quiet_hours_end)) return fail("免打扰结束时间请使用有效的 HH:mm（如 23:00）");
  LARKWELL_TRY_STATUS(check_quick_due_options(s.quick_due_options));
  if (s.todo_tab_order.size() != 4 || !distinct_ids(s.todo_tab_order, kOrderTabs)) {
    return fail("任务标签顺序无效");
  }
  for (const auto& [tab, label] : s.todo_tab_labels) {
    if (!one_of(tab, kTabs) || trim_white_space(label).empty()) return fail("任务标签文字无效");
  }
  if (!distinct_ids(s.todo_tab_hidden, kTabs)) return fail("隐藏的状态无效");
  return {};
}

}  // namespace larkwell
