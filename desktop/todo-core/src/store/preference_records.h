#pragma once
// The preference records the store reads and writes whole: smart arrange (`smart_arrange`) and
// select-to-capture (`selection_capture`). The saves write without reading first, so they also
// replace a stored value that could not be read.

#include <string>
#include <string_view>

#include "base/result.h"
#include "records/selection_capture.h"
#include "records/smart_arrange.h"
#include "sqlite/connection.h"

namespace larkwell {

Result<SmartArrangePreferences> load_smart_arrange_preferences(sqlite::Connection& db);
Result<SmartArrangePreferences> save_smart_arrange_preferences(sqlite::Connection& db,
                                                               const SmartArrangePreferences& preferences);

// The checks of the save are not applied to a stored record on loading.
Result<SelectionCapturePreferences> load_selection_capture_preferences(sqlite::Connection& db);
// Checks the action list and the excluded programs, stores the programs normalized, sorted and
// without repeats, and returns the record as stored.
Result<SelectionCapturePreferences> save_selection_capture_preferences(
    sqlite::Connection& db, const SelectionCapturePreferences& preferences);

// An excluded program's identifier as stored: trimmed, lower-cased, 1 to 120 characters, without
// control characters or any of " * / : < > ? \ |; none when it cannot be one.
std::optional<std::string> normalize_excluded_app(std::string_view app);

}  // namespace larkwell
