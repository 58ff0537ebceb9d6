#include "store/preferences.h"

#include "json/complaint.h"
#include "json/json_in.h"
#include "records/string_list_json.h"
#include "store/row.h"
#include "store/storage.h"

namespace larkwell {

namespace {

// A JSON object whose members are texts; a member given twice is refused.
Result<std::map<std::string, std::string>> parse_string_map_json(std::string_view text) {
  return json_in::read_whole<std::map<std::string, std::string>>(
      text, [](json_in::Reader& reader) -> Result<std::map<std::string, std::string>> {
        std::map<std::string, std::string> entries;
        LARKWELL_TRY_STATUS(reader.begin_object("a map"));
        for (bool first = true;;) {
          LARKWELL_TRY(std::optional<std::string> key, reader.next_key(first));
          if (!key) return entries;
          if (entries.count(*key)) return reader.fail(json::duplicate_field(*key));
          LARKWELL_TRY(std::string value, reader.read_string());
          entries.emplace(std::move(*key), std::move(value));
        }
      });
}

// Reads `key` with `parse`; no row gives `fallback`, text that does not parse the settings message.
template <class T, class Parse>
Result<T> read_parsed_preference(sqlite::Connection& db, std::string_view key, T fallback, Parse&& parse) {
  LARKWELL_TRY(std::optional<std::string> text, read_preference(db, key));
  if (!text) return fallback;
  Result<T> value = parse(*text);
  if (!value.ok()) return fail(unreadable_settings_message(key));
  return value;
}

}  // namespace

std::string unreadable_settings_message(std::string_view key) {
  std::string message = "本地设置 ";
  message += key;
  message += " 无法读取，请保留文件并检查";
  return message;
}

Result<std::optional<std::string>> read_preference(sqlite::Connection& db, std::string_view key) {
  auto read = [&]() -> Result<std::optional<std::string>> {
    LARKWELL_TRY(sqlite::Statement statement, db.cached("SELECT value FROM app_preferences WHERE key=?1"));
    LARKWELL_TRY_STATUS(statement.bind(1, key));
    LARKWELL_TRY(bool found, statement.step());
    if (!found) return std::optional<std::string>();
    LARKWELL_TRY(std::string value, Row(statement).text(0));
    return std::optional<std::string>(std::move(value));
  };
  return storage(read());
}

Status write_preferences(sqlite::Connection& db,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
  return in_transaction(db, [&]() -> Status {
    auto write = [&]() -> Status {
      for (const auto& [key, value] : entries) {
        LARKWELL_TRY(sqlite::Statement statement,
                     db.cached("INSERT INTO app_preferences(key,value) VALUES (?1,?2) "
                               "ON CONFLICT(key) DO UPDATE SET value=excluded.value"));
        LARKWELL_TRY_STATUS(statement.bind_all(key, value));
        LARKWELL_TRY_STATUS(statement.run());
      }
      return {};
    };
    return storage(write());
  });
}

Result<std::vector<std::string>> read_string_list_preference(sqlite::Connection& db, std::string_view key) {
  return read_parsed_preference(db, key, std::vector<std::string>(), parse_string_list_json);
}

Result<std::set<std::string>> read_string_set_preference(sqlite::Connection& db, std::string_view key) {
  LARKWELL_TRY(std::vector<std::string> list, read_string_list_preference(db, key));
  return std::set<std::string>(list.begin(), list.end());
}

Result<std::map<std::string, std::string>> read_string_map_preference(sqlite::Connection& db,
                                                                      std::string_view key) {
  return read_parsed_preference(db, key, std::map<std::string, std::string>(), parse_string_map_json);
}

}  // namespace larkwell
