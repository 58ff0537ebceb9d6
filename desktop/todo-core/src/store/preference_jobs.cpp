#include "store/preference_jobs.h"

#include <nlohmann/json.hpp>

#include "store/preference_records.h"
#include "store/settings_rows.h"

namespace larkwell {

Status reset_official_smart_arrange(sqlite::Connection& db) {
  LARKWELL_TRY(SmartArrangePreferences preferences, load_smart_arrange_preferences(db));
  if (preferences.source != SmartArrangeSource::official) return {};
  preferences.enabled = false;
  LARKWELL_TRY_STATUS(save_smart_arrange_preferences(db, preferences));
  return {};
}

Status apply_sync_enabled(sqlite::Connection& db, bool enabled) {
  nlohmann::json patch = nlohmann::json::object();
  patch["syncEnabled"] = enabled;
  LARKWELL_TRY_STATUS(update_app_settings(db, patch));
  return {};
}

Result<SelectionCapturePreferences> apply_selection_preferences(
    sqlite::Connection& db, const SelectionCapturePreferences& preferences) {
  return save_selection_capture_preferences(db, preferences);
}

Result<SelectionCapturePreferences> apply_selection_exclusion(sqlite::Connection& db,
                                                              std::string_view program) {
  LARKWELL_TRY(SelectionCapturePreferences preferences, load_selection_capture_preferences(db));
  // No check here: the save trims, lowers and checks it, and drops it again as a repeat.
  preferences.excluded_apps.emplace_back(program);
  return save_selection_capture_preferences(db, preferences);
}

}  // namespace larkwell
