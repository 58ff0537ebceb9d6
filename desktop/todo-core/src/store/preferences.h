#pragma once
// The key/value rows of `app_preferences`: everything the database keeps besides tasks and reminder
// rows. A key without a row stands for its default; a stored value that cannot be read is reported
// and left as it is, never replaced by a default.
//
// Keys of the system (value forms in their owners):
//   app_settings (AppSettings JSON), theme (bare "dark", "light" or "system"), smart_arrange,
//   selection_capture, sync_navigation_state, category_aliases, category_colors, category_order,
//   extra_categories, hidden_categories, customer_aliases, hidden_customers,
//   task_workflow_definition, daily_reminder_last_date, sync_pull_cursor, sync_last_push_at,
//   sync_steps_scope, sync_repeat_scope, sync_cursor_scope, sync_workflow_scope,
//   sync_creation_metadata_scope, sync_navigation_unread, attachment_names_v12_pending,
//   attachment_names_v12_plan_started, attachment_names_v12_complete.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sqlite/connection.h"

namespace larkwell {

// "本地设置 <key> 无法读取，请保留文件并检查".
std::string unreadable_settings_message(std::string_view key);

// The value text, or none when the key has no row.
Result<std::optional<std::string>> read_preference(sqlite::Connection& db, std::string_view key);

// Inserts or replaces every pair in one transaction: all of them change or none does.
Status write_preferences(sqlite::Connection& db,
                         const std::vector<std::pair<std::string, std::string>>& entries);

// A JSON array of texts (or a JSON object of texts for the map), empty when the key has no row.
Result<std::vector<std::string>> read_string_list_preference(sqlite::Connection& db, std::string_view key);
Result<std::set<std::string>> read_string_set_preference(sqlite::Connection& db, std::string_view key);
Result<std::map<std::string, std::string>> read_string_map_preference(sqlite::Connection& db,
                                                                      std::string_view key);

}  // namespace larkwell
