#pragma once
// The user's settings record, stored whole as one JSON text under `app_settings`. Members are
// declared in their wire order and initialised to their defaults; which values are allowed is the
// settings validation's concern, not the record's.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace larkwell {

// A due-date shortcut of the task editor: a label and a number of days after today.
struct QuickDueSetting {
  std::string label;
  std::int32_t days = 0;

  bool operator==(const QuickDueSetting&) const = default;
};

enum class AutoBackupFrequency { daily, weekly };

inline std::vector<QuickDueSetting> default_quick_due_options() {
  return {{"今天", 0}, {"明天", 1}, {"后天", 2}, {"+3天", 3}, {"+7天", 7}};
}

struct AppSettings {
  std::string theme = "system";
  std::string panel_palette = "default";
  std::uint8_t panel_opacity = 100;
  std::string window_level = "normal";
  bool pinned_to_desktop = false;
  bool start_with_windows = false;
  bool start_minimized = false;
  bool floating_ball_enabled = true;
  std::string floating_ball_skin = "quibba";
  std::string floating_ball_palette = "default";
  bool floating_ball_sketch = false;
  std::string floating_ball_sketch_palette = "blue";
  bool floating_ball_edge_hide = true;
  std::string floating_ball_open_on = "hover";
  bool floating_ball_talk = false;
  bool floating_ball_drop = true;
  bool floating_ball_double_click = true;
  std::uint8_t floating_ball_task_limit = 3;
  std::string close_action = "tray";
  bool task_reminder_enabled = true;
  bool daily_reminder_enabled = false;
  std::string daily_reminder_time = "09:00";
  std::vector<QuickDueSetting> quick_due_options = default_quick_due_options();
  std::string ai_provider = "deepseek";
  std::string customer_label = "客户";
  std::vector<std::string> todo_tab_order = {"today", "pending", "in_progress", "completed"};
  std::map<std::string, std::string> todo_tab_labels;  // iterates in ascending byte order of keys
  std::vector<std::string> todo_tab_hidden;
  bool sync_enabled = false;
  bool auto_backup_enabled = true;
  std::uint8_t auto_backup_keep = 3;
  AutoBackupFrequency auto_backup_frequency = AutoBackupFrequency::daily;
  std::optional<std::string> last_auto_backup_at;
  std::uint16_t reminder_snooze_minutes = 10;
  std::string todo_sort_order = "due";
  bool quiet_hours_enabled = false;
  std::string quiet_hours_start = "23:00";
  std::string quiet_hours_end = "07:00";

  bool operator==(const AppSettings&) const = default;
};

inline AppSettings default_app_settings() { return AppSettings{}; }

}  // namespace larkwell
