#include "records/app_info_json.h"

#include "json/writer.h"
#include "records/app_settings_json.h"
#include "records/directory_entries_json.h"
#include "records/string_list_json.h"

namespace larkwell {

void serialize_app_info(const AppInfo& info, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("serviceMode").value(info.service_mode);
  w.key("semanticSearchAvailable").value(info.semantic_search_available);
  w.key("dataDirectory").value(info.data_directory);
  w.key("theme").value(info.theme);
  w.key("panelPalette").value(info.panel_palette);
  w.key("floatingBallPalette").value(info.floating_ball_palette);
  w.key("panelOpacity").value(info.panel_opacity);
  w.key("windowLevel").value(info.window_level);
  w.key("pinnedToDesktop").value(info.pinned_to_desktop);
  w.key("version").value(info.version);
  write_quick_due_options_member(w, info.quick_due_options);
  w.key("todoTabOrder").value_by(serialize_string_list, info.todo_tab_order);
  write_todo_tab_labels_member(w, info.todo_tab_labels);
  w.key("todoTabHidden").value_by(serialize_string_list, info.todo_tab_hidden);
  write_categories_member(w, info.categories);
  write_customers_member(w, info.customers);
  w.key("closeAction").value(info.close_action);
  w.key("floatingBallEnabled").value(info.floating_ball_enabled);
  w.key("floatingBallSkin").value(info.floating_ball_skin);
  w.key("customerLabel").value(info.customer_label);
  w.key("todoSortOrder").value(info.todo_sort_order);
  if (!info.start_notice.empty()) w.key("startNotice").value(info.start_notice);
  w.end_object();
}

Result<std::string> encode_app_info_response(const AppInfo& info) {
  std::string out;
  out.reserve(512);
  serialize_app_info(info, out);
  return out;
}

}  // namespace larkwell
