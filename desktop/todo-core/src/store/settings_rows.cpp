#include "store/settings_rows.h"

#include <mutex>
#include <optional>
#include <utility>

#include "records/app_settings_json.h"
#include "settings/patch.h"
#include "settings/validation.h"
#include "store/preferences.h"
#include "store/row.h"
#include "store/storage.h"
#include "store/workflow_definition.h"

namespace larkwell {

namespace {

Status replace_preference(sqlite::Connection& db, std::string_view sql, std::string_view value) {
  auto run = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement, db.prepare(sql));
    LARKWELL_TRY_STATUS(statement.bind(1, value));
    return statement.run();
  };
  return storage(run());
}

}  // namespace

Result<std::string> read_theme_preference(sqlite::Connection& db) {
  LARKWELL_TRY(std::optional<std::string> theme, read_preference(db, "theme"));
  return theme ? *theme : std::string("system");
}

Status set_theme(sqlite::Connection& db, std::string_view theme) {
  if (theme != "dark" && theme != "light" && theme != "system") return fail("不支持的主题选项");
  return replace_preference(db,
                            "INSERT INTO app_preferences(key,value) VALUES ('theme',?1) "
                            "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                            theme);
}

namespace {

// The two rows the settings are made of, read by one statement as one row (null for a row that is
// not there; the column is NOT NULL): the floating ball and the tray read the settings after every
// change of a task, and each statement after a commit begins a read of its own. A key list (IN)
// built a table of its keys on every run.
Result<std::pair<std::optional<std::string>, std::string>> read_settings_texts(sqlite::Connection& db) {
  auto read = [&]() -> Result<std::pair<std::optional<std::string>, std::string>> {
    LARKWELL_TRY(sqlite::Statement statement,
                 db.cached("SELECT (SELECT value FROM app_preferences WHERE key = 'app_settings'), "
                           "(SELECT value FROM app_preferences WHERE key = 'theme')"));
    LARKWELL_TRY(bool found, statement.step());
    if (!found) return fail("the settings' row was not answered");
    const Row row(statement);
    LARKWELL_TRY(std::optional<std::string> text, row.optional_text(0));
    LARKWELL_TRY(std::optional<std::string> theme, row.optional_text(1));
    return std::pair{std::move(text), theme ? std::move(*theme) : std::string("system")};
  };
  return storage(read());
}

}  // namespace

Result<AppSettings> load_app_settings(sqlite::Connection& db) {
  LARKWELL_TRY(auto texts, read_settings_texts(db));
  auto& [text, theme] = texts;
  // The record read last, by the two texts it was read from: the floating ball reads the settings
  // after every change of a task, and reading and checking the record again was a tenth of a
  // create's time. The record is a function of the texts alone.
  static std::mutex mutex;
  static std::optional<std::pair<std::optional<std::string>, std::string>> last_texts;
  static AppSettings last;
  {
    std::lock_guard lock(mutex);
    if (last_texts && last_texts->first == text && last_texts->second == theme) return last;
  }
  AppSettings settings = default_app_settings();
  if (text) {
    Result<AppSettings> stored = read_app_settings_json(*text);
    if (!stored.ok()) return fail(unreadable_settings_message("app_settings"));
    settings = std::move(stored).value();
  }
  settings.theme = theme;
  LARKWELL_TRY_STATUS(validate_app_settings(settings));
  std::lock_guard lock(mutex);
  last_texts.emplace(std::move(text), std::move(theme));
  last = settings;
  return settings;
}

Result<AppSettings> update_app_settings(sqlite::Connection& db, const nlohmann::json& patch) {
  LARKWELL_TRY(AppSettings current, load_app_settings(db));
  LARKWELL_TRY(AppSettings next, apply_settings_patch(current, patch));
  LARKWELL_TRY_STATUS(
      write_preferences(db, {{"app_settings", write_app_settings_json(next)}, {"theme", next.theme}}));
  return next;
}

Status save_navigation_sync_state(sqlite::Connection& db, const std::optional<nlohmann::json>& patch,
                                  const std::optional<WorkflowDefinition>& definition,
                                  std::string_view navigation_state) {
  // The settings are merged before anything is written, so a bad patch writes nothing.
  std::optional<AppSettings> settings;
  if (patch) {
    LARKWELL_TRY(AppSettings current, load_app_settings(db));
    LARKWELL_TRY(settings, apply_settings_patch(current, *patch));
  }
  return in_transaction(db, [&]() -> Status {
    if (definition) LARKWELL_TRY_STATUS(adopt_workflow_definition(db, *definition));
    if (settings) {
      LARKWELL_TRY_STATUS(replace_preference(
          db, "INSERT OR REPLACE INTO app_preferences(key,value) VALUES('app_settings',?1)",
          write_app_settings_json(*settings)));
      LARKWELL_TRY_STATUS(replace_preference(
          db, "INSERT OR REPLACE INTO app_preferences(key,value) VALUES('theme',?1)", settings->theme));
    }
    return replace_preference(
        db, "INSERT OR REPLACE INTO app_preferences(key,value) VALUES('sync_navigation_state',?1)",
        navigation_state);
  });
}

}  // namespace larkwell
