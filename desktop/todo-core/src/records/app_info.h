#pragma once
// The snapshot that the main window applies when it starts and after every data change: the
// display settings, both lists, the data directory, the program's version and two fixed flags.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/app_settings.h"
#include "records/directory_entries.h"

namespace larkwell {

struct AppInfo {
  std::string service_mode = "official";
  bool semantic_search_available = false;
  std::string data_directory;  // display text of the path
  std::string theme;
  std::string panel_palette;
  std::string floating_ball_palette;
  std::uint8_t panel_opacity = 0;
  std::string window_level;
  bool pinned_to_desktop = false;
  std::string version;
  std::vector<QuickDueSetting> quick_due_options;
  std::vector<std::string> todo_tab_order;
  std::map<std::string, std::string> todo_tab_labels;
  std::vector<std::string> todo_tab_hidden;
  std::vector<CategoryEntry> categories;
  std::vector<CustomerEntry> customers;
  std::string close_action;
  bool floating_ball_enabled = false;
  std::string floating_ball_skin;
  std::string customer_label;
  std::string todo_sort_order;
  // What the start found that the person should hear of (the store's start notice); left out of
  // the JSON when empty.
  std::string start_notice;

  bool operator==(const AppInfo&) const = default;
};

// The settings members copied as they are; the fixed flags, the directory, the version and the
// lists are left to the caller.
AppInfo app_info_from_settings(const AppSettings& settings);

}  // namespace larkwell
