#pragma once
// The store work of the commands of other features that change stored preferences: sign-out,
// the sync switch and the selection toolbar's settings. Each runs inside its command's one
// blocking job, with the store lock held by the caller.

#include <string_view>

#include "base/result.h"
#include "records/selection_capture.h"
#include "sqlite/connection.h"

namespace larkwell {

// After a successful sign-out: smart arrange through the official service is switched off (the
// record is written even when nothing was stored); through the user's own key it stays as it is.
Status reset_official_smart_arrange(sqlite::Connection& db);

// The settings' `syncEnabled`, through the settings patch with its checks.
Status apply_sync_enabled(sqlite::Connection& db, bool enabled);

// Saves the whole record with the store's checks; answers it as stored (normalised).
Result<SelectionCapturePreferences> apply_selection_preferences(
    sqlite::Connection& db, const SelectionCapturePreferences& preferences);

// Adds the program of the current selection, as received, to the excluded programs and saves.
Result<SelectionCapturePreferences> apply_selection_exclusion(sqlite::Connection& db,
                                                              std::string_view program);

}  // namespace larkwell
