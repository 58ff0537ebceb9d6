#include "records/app_info.h"

namespace larkwell {

AppInfo app_info_from_settings(const AppSettings& s) {
  AppInfo info;
  info.theme = s.theme;
  info.panel_palette = s.panel_palette;
  info.floating_ball_palette = s.floating_ball_palette;
  info.panel_opacity = s.panel_opacity;
  info.window_level = s.window_level;
  info.pinned_to_desktop = s.pinned_to_desktop;
  info.quick_due_options = s.quick_due_options;
  info.todo_tab_order = s.todo_tab_order;
  info.todo_tab_labels = s.todo_tab_labels;
  info.todo_tab_hidden = s.todo_tab_hidden;
  info.close_action = s.close_action;
  info.floating_ball_enabled = s.floating_ball_enabled;
  info.floating_ball_skin = s.floating_ball_skin;
  info.customer_label = s.customer_label;
  info.todo_sort_order = s.todo_sort_order;
  return info;
}

}  // namespace larkwell
