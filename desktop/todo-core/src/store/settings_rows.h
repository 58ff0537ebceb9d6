#pragma once
// The settings record's rows: `app_settings` holds the record as JSON, and the separate `theme` row
// holds the theme, which wins over the record's own member on every load. Writes of the record
// write both rows together, so they change together or not at all.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "records/app_settings.h"
#include "records/workflow.h"
#include "sqlite/connection.h"

namespace larkwell {

// The `theme` row's text as stored, "system" when there is none.
Result<std::string> read_theme_preference(sqlite::Connection& db);
// Exactly "dark", "light" or "system"; the `app_settings` row is not touched.
Status set_theme(sqlite::Connection& db, std::string_view theme);

// The stored record (defaults when there is no row) with the theme row's text as its theme, after
// the settings check. A text that cannot be read, or a record that fails the check, is reported
// and left unchanged, never replaced by the defaults.
Result<AppSettings> load_app_settings(sqlite::Connection& db);

// Merges `patch` into the loaded record and stores the checked result with its theme row; an
// unreadable or invalid stored record blocks every update.
Result<AppSettings> update_app_settings(sqlite::Connection& db, const nlohmann::json& patch);

// What navigation sync brought: an optional settings patch, an optional stage definition and the
// navigation state text, stored in one transaction.
Status save_navigation_sync_state(sqlite::Connection& db, const std::optional<nlohmann::json>& patch,
                                  const std::optional<WorkflowDefinition>& definition,
                                  std::string_view navigation_state);

}  // namespace larkwell
