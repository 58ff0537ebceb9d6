#pragma once
// The stored text of the settings record (preference `app_settings`) and the JSON forms of the
// records inside it. The reader refuses members the record does not have.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "json/json_in.h"
#include "json/writer.h"
#include "records/app_settings.h"

namespace larkwell {

std::string_view auto_backup_frequency_name(AutoBackupFrequency frequency);

// Writers append compact JSON.
void write_quick_due_setting_json(const QuickDueSetting& setting, std::string& out);
void serialize_auto_backup_frequency(AutoBackupFrequency frequency, std::string& out);
// An object with the keys in ascending byte order.
void serialize_todo_tab_labels(const std::map<std::string, std::string>& labels, std::string& out);
// Member writers: each writes `"name":value` into the object being written, so that these members
// have one text form in the settings record, the settings snapshot and the application info.
void write_quick_due_options_member(json::Writer& out, const std::vector<QuickDueSetting>& options);
void write_reminder_snooze_minutes_member(json::Writer& out, std::uint16_t minutes);
void write_todo_tab_labels_member(json::Writer& out, const std::map<std::string, std::string>& labels);
void write_auto_backup_frequency_member(json::Writer& out, AutoBackupFrequency frequency);
// The whole record, all 38 members in record order.
std::string write_app_settings_json(const AppSettings& settings);

// For the settings record as a JSON value object: stores the frequency's name.
void auto_backup_frequency_to_value_field(nlohmann::json& object, AutoBackupFrequency frequency);

Result<AutoBackupFrequency> read_auto_backup_frequency_json(json_in::Reader& reader);
Result<QuickDueSetting> deserialize_quick_due_setting(json_in::Reader& reader);
// The nine required members must be given; every other missing member takes its default.
Result<AppSettings> deserialize_app_settings(json_in::Reader& reader);
// The stored text: one value, then only white space.
Result<AppSettings> read_app_settings_json(std::string_view text);

// The record as a JSON object: the 38 members with the value forms of the text (lastAutoBackupAt
// null when absent, the frequency as its name, todoTabLabels as an object). The patch merge
// starts from it.
nlohmann::json app_settings_to_json_value(const AppSettings& settings);
// Reads an already parsed value with exactly the rules of read_app_settings_json.
Result<AppSettings> read_app_settings_value(const nlohmann::json& value);

// Readers over a JSON value (the settings patch): the same rules as the text readers.
Result<QuickDueSetting> deserialize_quick_due_setting_value(const nlohmann::json& value);
Result<std::vector<QuickDueSetting>> read_quick_due_settings_from_value(const nlohmann::json& value);

}  // namespace larkwell
