#include "records/app_info_json.h"

#include "records/app_settings_json.h"
#include "records/directory_entries_json.h"
#include "records/json_out.h"
#include "records/string_list_json.h"

namespace larkwell {

void serialize_app_info(const AppInfo& info, std::string& out) {
  using namespace json_out;
  out += '{';
  key(out, "serviceMode", true); string(out, info.service_mode);
  key(out, "semanticSearchAvailable"); boolean(out, info.semantic_search_available);
  key(out, "dataDirectory"); string(out, info.data_directory);
  key(out, "theme"); string(out, info.theme);
  key(out, "panelPalette"); string(out, info.panel_palette);
  key(out, "floatingBallPalette"); string(out, info.floating_ball_palette);
  key(out, "panelOpacity"); integer(out, info.panel_opacity);
  key(out, "windowLevel"); string(out, info.window_level);
  key(out, "pinnedToDesktop"); boolean(out, info.pinned_to_desktop);
  key(out, "version"); string(out, info.version);
  write_quick_due_options_member(out, info.quick_due_options);
  key(out, "todoTabOrder"); serialize_string_list(info.todo_tab_order, out);
  write_todo_tab_labels_member(out, info.todo_tab_labels);
  key(out, "todoTabHidden"); serialize_string_list(info.todo_tab_hidden, out);
  write_categories_member(out, info.categories);
  write_customers_member(out, info.customers);
  key(out, "closeAction"); string(out, info.close_action);
  key(out, "floatingBallEnabled"); boolean(out, info.floating_ball_enabled);
  key(out, "floatingBallSkin"); string(out, info.floating_ball_skin);
  key(out, "customerLabel"); string(out, info.customer_label);
  key(out, "todoSortOrder"); string(out, info.todo_sort_order);
  out += '}';
}

Result<std::string> encode_app_info_response(const AppInfo& info) {
  std::string out;
  out.reserve(512);
  serialize_app_info(info, out);
  return out;
}

}  // namespace larkwell
