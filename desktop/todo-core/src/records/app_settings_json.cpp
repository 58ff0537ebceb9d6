#include "records/app_settings_json.h"

#include "json/writer.h"
#include "records/string_list_json.h"

namespace larkwell {

std::string_view auto_backup_frequency_name(AutoBackupFrequency frequency) {
  return frequency == AutoBackupFrequency::weekly ? "weekly" : "daily";
}

void write_quick_due_setting_json(const QuickDueSetting& setting, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("label").value(setting.label);
  w.key("days").value(setting.days);
  w.end_object();
}

void serialize_auto_backup_frequency(AutoBackupFrequency frequency, std::string& out) {
  json::append_string(out, auto_backup_frequency_name(frequency));
}

void serialize_todo_tab_labels(const std::map<std::string, std::string>& labels, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  for (const auto& [tab, label] : labels)
    w.key(tab).value(label);  // std::map iterates in ascending byte order
  w.end_object();
}

void write_quick_due_options_member(json::Writer& out, const std::vector<QuickDueSetting>& options) {
  out.key("quickDueOptions").begin_array();
  for (const QuickDueSetting& option : options) out.value_by(write_quick_due_setting_json, option);
  out.end_array();
}

void write_reminder_snooze_minutes_member(json::Writer& out, std::uint16_t minutes) {
  out.key("reminderSnoozeMinutes").value(minutes);
}

void write_todo_tab_labels_member(json::Writer& out, const std::map<std::string, std::string>& labels) {
  out.key("todoTabLabels").value_by(serialize_todo_tab_labels, labels);
}

void write_auto_backup_frequency_member(json::Writer& out, AutoBackupFrequency frequency) {
  out.key("autoBackupFrequency").value(auto_backup_frequency_name(frequency));
}

std::string write_app_settings_json(const AppSettings& s) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("theme").value(s.theme);
  w.key("panelPalette").value(s.panel_palette);
  w.key("panelOpacity").value(s.panel_opacity);
  w.key("windowLevel").value(s.window_level);
  w.key("pinnedToDesktop").value(s.pinned_to_desktop);
  w.key("startWithWindows").value(s.start_with_windows);
  w.key("startMinimized").value(s.start_minimized);
  w.key("floatingBallEnabled").value(s.floating_ball_enabled);
  w.key("floatingBallSkin").value(s.floating_ball_skin);
  w.key("floatingBallPalette").value(s.floating_ball_palette);
  w.key("floatingBallSketch").value(s.floating_ball_sketch);
  w.key("floatingBallSketchPalette").value(s.floating_ball_sketch_palette);
  w.key("floatingBallEdgeHide").value(s.floating_ball_edge_hide);
  w.key("floatingBallOpenOn").value(s.floating_ball_open_on);
  w.key("floatingBallTalk").value(s.floating_ball_talk);
  w.key("floatingBallDrop").value(s.floating_ball_drop);
  w.key("floatingBallDoubleClick").value(s.floating_ball_double_click);
  w.key("floatingBallTaskLimit").value(s.floating_ball_task_limit);
  w.key("closeAction").value(s.close_action);
  w.key("taskReminderEnabled").value(s.task_reminder_enabled);
  w.key("dailyReminderEnabled").value(s.daily_reminder_enabled);
  w.key("dailyReminderTime").value(s.daily_reminder_time);
  write_quick_due_options_member(w, s.quick_due_options);
  w.key("aiProvider").value(s.ai_provider);
  w.key("customerLabel").value(s.customer_label);
  w.key("todoTabOrder").value_by(serialize_string_list, s.todo_tab_order);
  write_todo_tab_labels_member(w, s.todo_tab_labels);
  w.key("todoTabHidden").value_by(serialize_string_list, s.todo_tab_hidden);
  w.key("syncEnabled").value(s.sync_enabled);
  w.key("autoBackupEnabled").value(s.auto_backup_enabled);
  w.key("autoBackupKeep").value(s.auto_backup_keep);
  write_auto_backup_frequency_member(w, s.auto_backup_frequency);
  w.key("lastAutoBackupAt").value(s.last_auto_backup_at);
  write_reminder_snooze_minutes_member(w, s.reminder_snooze_minutes);
  w.key("todoSortOrder").value(s.todo_sort_order);
  w.key("quietHoursEnabled").value(s.quiet_hours_enabled);
  w.key("quietHoursStart").value(s.quiet_hours_start);
  w.key("quietHoursEnd").value(s.quiet_hours_end);
  w.end_object();
  return out;
}

}  // namespace larkwell

namespace larkwell {

namespace {

constexpr std::string_view frequency_names[] = {"daily", "weekly"};
constexpr std::string_view quick_due_setting_members[] = {"label", "days"};
const json_in::RecordShape quick_due_setting_shape{"QuickDueSetting", quick_due_setting_members, false};

constexpr std::string_view settings_members[] = {
    "theme",
    "panelPalette",
    "panelOpacity",
    "windowLevel",
    "pinnedToDesktop",
    "startWithWindows",
    "startMinimized",
    "floatingBallEnabled",
    "floatingBallSkin",
    "floatingBallPalette",
    "floatingBallSketch",
    "floatingBallSketchPalette",
    "floatingBallEdgeHide",
    "floatingBallOpenOn",
    "floatingBallTalk",
    "floatingBallDrop",
    "floatingBallDoubleClick",
    "floatingBallTaskLimit",
    "closeAction",
    "taskReminderEnabled",
    "dailyReminderEnabled",
    "dailyReminderTime",
    "quickDueOptions",
    "aiProvider",
    "customerLabel",
    "todoTabOrder",
    "todoTabLabels",
    "todoTabHidden",
    "syncEnabled",
    "autoBackupEnabled",
    "autoBackupKeep",
    "autoBackupFrequency",
    "lastAutoBackupAt",
    "reminderSnoozeMinutes",
    "todoSortOrder",
    "quietHoursEnabled",
    "quietHoursStart",
    "quietHoursEnd",
};
static_assert(std::size(settings_members) == 38);
const json_in::RecordShape settings_shape{"AppSettings", settings_members, false};

// theme, startWithWindows, startMinimized, floatingBallEnabled, closeAction, dailyReminderEnabled,
// dailyReminderTime, quickDueOptions, aiProvider.
constexpr std::size_t required_settings[] = {0, 5, 6, 7, 18, 20, 21, 22, 23};

Result<std::map<std::string, std::string>> read_todo_tab_labels(json_in::Reader& reader) {
  std::map<std::string, std::string> labels;
  LARKWELL_TRY_STATUS(reader.begin_object("a map"));
  for (bool first = true;;) {
    LARKWELL_TRY(std::optional<std::string> key, reader.next_key(first));
    if (!key) break;
    LARKWELL_TRY(std::string label, reader.read_string());
    labels[*key] = std::move(label);  // a repeated key keeps the later value
  }
  return labels;
}

}  // namespace

void auto_backup_frequency_to_value_field(nlohmann::json& object, AutoBackupFrequency frequency) {
  object["autoBackupFrequency"] = std::string(auto_backup_frequency_name(frequency));
}

Result<AutoBackupFrequency> read_auto_backup_frequency_json(json_in::Reader& reader) {
  LARKWELL_TRY(std::size_t index, json_in::read_variant(reader, frequency_names, "AutoBackupFrequency"));
  return static_cast<AutoBackupFrequency>(index);
}

Result<QuickDueSetting> deserialize_quick_due_setting(json_in::Reader& reader) {
  QuickDueSetting setting;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, quick_due_setting_shape, [&](std::size_t i) -> Status {
                 if (i == 0) {
                   LARKWELL_TRY(setting.label, reader.read_string());
                 } else {
                   LARKWELL_TRY(std::int64_t days, reader.read_integer(INT32_MIN, INT32_MAX, "i32"));
                   setting.days = static_cast<std::int32_t>(days);
                 }
                 return {};
               }));
  for (std::size_t i : {0u, 1u}) {
    if (!form.has(i)) return json_in::missing_member(reader, quick_due_setting_shape, form, i);
  }
  return setting;
}

Result<AppSettings> deserialize_app_settings(json_in::Reader& reader) {
  AppSettings s;  // starts with every default
  auto text = [&](std::string& field) -> Status {
    LARKWELL_TRY(field, reader.read_string());
    return {};
  };
  auto flag = [&](bool& field) -> Status {
    LARKWELL_TRY(field, reader.read_bool());
    return {};
  };
  auto u8 = [&](std::uint8_t& field) -> Status {
    LARKWELL_TRY(std::int64_t value, reader.read_integer(0, UINT8_MAX, "u8"));
    field = static_cast<std::uint8_t>(value);
    return {};
  };
  auto texts = [&](std::vector<std::string>& field) -> Status {
    LARKWELL_TRY(field, deserialize_string_list(reader));
    return {};
  };
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, settings_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0:
                     return text(s.theme);
                   case 1:
                     return text(s.panel_palette);
                   case 2:
                     return u8(s.panel_opacity);
                   case 3:
                     return text(s.window_level);
                   case 4:
                     return flag(s.pinned_to_desktop);
                   case 5:
                     return flag(s.start_with_windows);
                   case 6:
                     return flag(s.start_minimized);
                   case 7:
                     return flag(s.floating_ball_enabled);
                   case 8:
                     return text(s.floating_ball_skin);
                   case 9:
                     return text(s.floating_ball_palette);
                   case 10:
                     return flag(s.floating_ball_sketch);
                   case 11:
                     return text(s.floating_ball_sketch_palette);
                   case 12:
                     return flag(s.floating_ball_edge_hide);
                   case 13:
                     return text(s.floating_ball_open_on);
                   case 14:
                     return flag(s.floating_ball_talk);
                   case 15:
                     return flag(s.floating_ball_drop);
                   case 16:
                     return flag(s.floating_ball_double_click);
                   case 17:
                     return u8(s.floating_ball_task_limit);
                   case 18:
                     return text(s.close_action);
                   case 19:
                     return flag(s.task_reminder_enabled);
                   case 20:
                     return flag(s.daily_reminder_enabled);
                   case 21:
                     return text(s.daily_reminder_time);
                   case 22: {
                     LARKWELL_TRY(s.quick_due_options,
                                  json_in::read_list<QuickDueSetting>(reader, deserialize_quick_due_setting));
                     return {};
                   }
                   case 23:
                     return text(s.ai_provider);
                   case 24:
                     return text(s.customer_label);
                   case 25:
                     return texts(s.todo_tab_order);
                   case 26: {
                     LARKWELL_TRY(s.todo_tab_labels, read_todo_tab_labels(reader));
                     return {};
                   }
                   case 27:
                     return texts(s.todo_tab_hidden);
                   case 28:
                     return flag(s.sync_enabled);
                   case 29:
                     return flag(s.auto_backup_enabled);
                   case 30:
                     return u8(s.auto_backup_keep);
                   case 31: {
                     LARKWELL_TRY(s.auto_backup_frequency, read_auto_backup_frequency_json(reader));
                     return {};
                   }
                   case 32: {
                     LARKWELL_TRY(s.last_auto_backup_at, reader.read_optional_string());
                     return {};
                   }
                   case 33: {
                     LARKWELL_TRY(std::int64_t minutes, reader.read_integer(0, UINT16_MAX, "u16"));
                     s.reminder_snooze_minutes = static_cast<std::uint16_t>(minutes);
                     return {};
                   }
                   case 34:
                     return text(s.todo_sort_order);
                   case 35:
                     return flag(s.quiet_hours_enabled);
                   case 36:
                     return text(s.quiet_hours_start);
                   default:
                     return text(s.quiet_hours_end);
                 }
               }));
  for (std::size_t i : required_settings) {
    if (!form.has(i)) return json_in::missing_member(reader, settings_shape, form, i);
  }
  return s;
}

Result<AppSettings> read_app_settings_json(std::string_view text) {
  return json_in::read_whole<AppSettings>(text, deserialize_app_settings);
}

nlohmann::json app_settings_to_json_value(const AppSettings& s) {
  nlohmann::json quick_due = nlohmann::json::array();
  for (const QuickDueSetting& option : s.quick_due_options) {
    quick_due.push_back({{"label", option.label}, {"days", option.days}});
  }
  nlohmann::json labels = nlohmann::json::object();
  for (const auto& [tab, label] : s.todo_tab_labels) labels[tab] = label;
  nlohmann::json o = nlohmann::json::object();
  o["theme"] = s.theme;
  o["panelPalette"] = s.panel_palette;
  o["panelOpacity"] = s.panel_opacity;
  o["windowLevel"] = s.window_level;
  o["pinnedToDesktop"] = s.pinned_to_desktop;
  o["startWithWindows"] = s.start_with_windows;
  o["startMinimized"] = s.start_minimized;
  o["floatingBallEnabled"] = s.floating_ball_enabled;
  o["floatingBallSkin"] = s.floating_ball_skin;
  o["floatingBallPalette"] = s.floating_ball_palette;
  o["floatingBallSketch"] = s.floating_ball_sketch;
  o["floatingBallSketchPalette"] = s.floating_ball_sketch_palette;
  o["floatingBallEdgeHide"] = s.floating_ball_edge_hide;
  o["floatingBallOpenOn"] = s.floating_ball_open_on;
  o["floatingBallTalk"] = s.floating_ball_talk;
  o["floatingBallDrop"] = s.floating_ball_drop;
  o["floatingBallDoubleClick"] = s.floating_ball_double_click;
  o["floatingBallTaskLimit"] = s.floating_ball_task_limit;
  o["closeAction"] = s.close_action;
  o["taskReminderEnabled"] = s.task_reminder_enabled;
  o["dailyReminderEnabled"] = s.daily_reminder_enabled;
  o["dailyReminderTime"] = s.daily_reminder_time;
  o["quickDueOptions"] = std::move(quick_due);
  o["aiProvider"] = s.ai_provider;
  o["customerLabel"] = s.customer_label;
  o["todoTabOrder"] = s.todo_tab_order;
  o["todoTabLabels"] = std::move(labels);
  o["todoTabHidden"] = s.todo_tab_hidden;
  o["syncEnabled"] = s.sync_enabled;
  o["autoBackupEnabled"] = s.auto_backup_enabled;
  o["autoBackupKeep"] = s.auto_backup_keep;
  auto_backup_frequency_to_value_field(o, s.auto_backup_frequency);
  o["lastAutoBackupAt"] =
      s.last_auto_backup_at ? nlohmann::json(*s.last_auto_backup_at) : nlohmann::json(nullptr);
  o["reminderSnoozeMinutes"] = s.reminder_snooze_minutes;
  o["todoSortOrder"] = s.todo_sort_order;
  o["quietHoursEnabled"] = s.quiet_hours_enabled;
  o["quietHoursStart"] = s.quiet_hours_start;
  o["quietHoursEnd"] = s.quiet_hours_end;
  return o;
}

Result<AppSettings> read_app_settings_value(const nlohmann::json& value) {
  // Through the value's compact text, so that the object and the text follow one set of rules
  // (integers stay apart from floats: 100.0 is written back as a float and refused).
  return read_app_settings_json(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<QuickDueSetting> deserialize_quick_due_setting_value(const nlohmann::json& value) {
  // The value was parsed already (a repeated key cannot survive that); read its compact text with
  // the text reader so both roads apply the same rules.
  if (!value.is_object() && !value.is_array()) {
    return fail("invalid type: " + std::string(value.type_name()) + ", expected struct QuickDueSetting");
  }
  return json_in::read_whole<QuickDueSetting>(
      value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), deserialize_quick_due_setting);
}

Result<std::vector<QuickDueSetting>> read_quick_due_settings_from_value(const nlohmann::json& value) {
  if (!value.is_array()) {
    return fail("invalid type: " + std::string(value.type_name()) + ", expected a sequence");
  }
  std::vector<QuickDueSetting> settings;
  for (const nlohmann::json& element : value) {
    LARKWELL_TRY(QuickDueSetting setting, deserialize_quick_due_setting_value(element));
    settings.push_back(std::move(setting));
  }
  return settings;
}

}  // namespace larkwell
