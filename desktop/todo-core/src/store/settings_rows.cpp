#include "store/settings_rows.h"

#include "records/app_settings_json.h"
#include "store/preferences.h"
#include "store/storage.h"

namespace larkwell {

Result<std::string> read_theme_preference(sqlite::Connection& db) {
  LARKWELL_TRY(std::optional<std::string> theme, read_preference(db, "theme"));
  return theme ? *theme : std::string("system");
}

Status set_theme(sqlite::Connection& db, std::string_view theme) {
  if (theme != "dark" && theme != "light" && theme != "system") return fail("不支持的主题选项");
  auto write = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement,
                 db.prepare("INSERT INTO app_preferences(key,value) VALUES ('theme',?1) "
                            "ON CONFLICT(key) DO UPDATE SET value=excluded.value"));
    LARKWELL_TRY_STATUS(statement.bind(1, theme));
    return statement.run();
  };
  return storage(write());
}

Result<AppSettings> load_app_settings(sqlite::Connection& db) {
  LARKWELL_TRY(std::optional<std::string> text, read_preference(db, "app_settings"));
  AppSettings settings = default_app_settings();
  if (text) {
    Result<AppSettings> stored = read_app_settings_json(*text);
    if (!stored.ok()) return fail(unreadable_settings_message("app_settings"));
    settings = std::move(stored).value();
  }
  LARKWELL_TRY(settings.theme, read_theme_preference(db));
  return settings;
}

Status save_app_settings(sqlite::Connection& db, const AppSettings& settings) {
  return write_preferences(db, {{"app_settings", write_app_settings_json(settings)}, {"theme", settings.theme}});
}

}  // namespace larkwell
