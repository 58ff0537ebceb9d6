#pragma once
// The settings record's rows: `app_settings` holds the record as JSON, and the separate `theme` row
// holds the theme, which wins over the record's own member on every load.

#include <string>
#include <string_view>

#include "base/result.h"
#include "records/app_settings.h"
#include "sqlite/connection.h"

namespace larkwell {

// The `theme` row's text as stored, "system" when there is none.
Result<std::string> read_theme_preference(sqlite::Connection& db);
// Exactly "dark", "light" or "system"; the `app_settings` row is not touched.
Status set_theme(sqlite::Connection& db, std::string_view theme);

// The stored record (defaults when there is no row) with the theme row's text as its theme. A
// text that cannot be read is reported and left unchanged, never replaced by the defaults.
Result<AppSettings> load_app_settings(sqlite::Connection& db);
// Writes the record and its theme row together: both change or neither does.
Status save_app_settings(sqlite::Connection& db, const AppSettings& settings);

}  // namespace larkwell
