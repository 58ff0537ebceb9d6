#include "settings/patch.h"

#include "base/text.h"
#include "records/app_settings_json.h"
#include "settings/validation.h"

namespace larkwell {

Result<AppSettings> apply_settings_patch(const AppSettings& current, const nlohmann::json& patch) {
  if (!patch.is_object()) return fail("设置格式不正确");
  nlohmann::json merged = app_settings_to_json_value(current);
  for (const auto& [name, value] : patch.items()) merged[name] = value;  // whole values, never deep

  Result<AppSettings> read = read_app_settings_value(merged);
  if (!read.ok()) return fail("设置字段或值不正确");  // the reader's own text is for diagnostics only
  AppSettings next = std::move(read).value();

  next.customer_label = trim_white_space(next.customer_label);
  for (QuickDueSetting& option : next.quick_due_options) option.label = trim_white_space(option.label);
  for (auto& [tab, label] : next.todo_tab_labels) label = trim_white_space(label);

  LARKWELL_TRY_STATUS(validate_app_settings(next));
  return next;
}

}  // namespace larkwell
