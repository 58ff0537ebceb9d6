#include "records/app_settings_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

constexpr const char* kDefaultText =
    R"({"theme":"system","panelPalette":"default","panelOpacity":100,"windowLevel":"normal","pinnedToDesktop":false,)"
    R"("startWithWindows":false,"startMinimized":false,"floatingBallEnabled":true,"floatingBallSkin":"quibba",)"
    R"("floatingBallPalette":"default","floatingBallSketch":false,"floatingBallSketchPalette":"blue",)"
    R"("floatingBallEdgeHide":true,"floatingBallOpenOn":"hover","floatingBallTalk":false,"floatingBallDrop":true,)"
    R"("floatingBallDoubleClick":true,"floatingBallTaskLimit":3,"closeAction":"tray","taskReminderEnabled":true,)"
    R"("dailyReminderEnabled":false,"dailyReminderTime":"09:00","quickDueOptions":[{"label":"今天","days":0},)"
    R"({"label":"明天","days":1},{"label":"后天","days":2},{"label":"+3天","days":3},{"label":"+7天","days":7}],)"
    R"("aiProvider":"deepseek","customerLabel":"客户","todoTabOrder":["today","pending","in_progress","completed"],)"
    R"("todoTabLabels":{},"todoTabHidden":[],"syncEnabled":false,"autoBackupEnabled":true,"autoBackupKeep":3,)"
    R"("autoBackupFrequency":"daily","lastAutoBackupAt":null,"reminderSnoozeMinutes":10,"todoSortOrder":"due",)"
    R"("quietHoursEnabled":false,"quietHoursStart":"23:00","quietHoursEnd":"07:00"})";

// The nine required members, each at a value that differs from nothing in particular.
constexpr const char* kRequiredSettings =
    R"("theme":"dark","startWithWindows":true,"startMinimized":false,"floatingBallEnabled":true,"closeAction":"exit",)"
    R"("dailyReminderEnabled":true,"dailyReminderTime":"08:30","quickDueOptions":[{"label":"明天","days":1}],"aiProvider":"glm")";

std::string settings_with(std::string_view extra) {
  std::string text = std::string("{") + kRequiredSettings;
  if (!extra.empty()) text += std::string(",") + std::string(extra);
  return text + "}";
}

TEST(AppSettingsJson, DefaultRecordRoundTrips) {
  EXPECT_EQ(write_app_settings_json(default_app_settings()), kDefaultText);
  auto read = read_app_settings_json(kDefaultText);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, default_app_settings());
}

TEST(AppSettingsJson, ChangedRecordIsByteIdenticalAfterReadAndWrite) {
  AppSettings s;
  s.theme = "dark";
  s.panel_opacity = 30;
  s.quick_due_options = {{"昨天\n", -1}, {"x", INT32_MAX}};
  s.todo_tab_labels = {{"pending", "待办"}, {"completed", "完成"}};
  s.todo_tab_hidden = {"archived"};
  s.auto_backup_frequency = AutoBackupFrequency::weekly;
  s.last_auto_backup_at = "2024-05-01T09:00:00+08:00";
  s.reminder_snooze_minutes = 65535;
  const std::string written = write_app_settings_json(s);
  EXPECT_NE(written.find(R"("todoTabLabels":{"completed":"完成","pending":"待办"})"), std::string::npos)
      << written;
  EXPECT_NE(
      written.find(R"("quickDueOptions":[{"label":"昨天\n","days":-1},{"label":"x","days":2147483647}])"),
      std::string::npos);
  auto read = read_app_settings_json(written);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, s);
  EXPECT_EQ(write_app_settings_json(*read), written);
}

TEST(AppSettingsJson, StoredTexts) {
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {settings_with(""), true},
      {settings_with(R"("lastAutoBackupAt":null)"), true},
      {settings_with(R"("panelOpacity":30)"), true},
      {settings_with(R"("autoBackupFrequency":{"weekly":null})"), true},
      {settings_with(R"("todoTabLabels":{"today":"a","today":"b"})"), true},
      {settings_with(R"("quickDueOptions":[["a",-3]])"), false},  // given twice
      {"{}", false},
      {settings_with(R"("theme":"light")"), false},
      {settings_with(R"("unknownMember":1)"), false},
      {settings_with(R"("panelOpacity":300)"), false},
      {settings_with(R"("panelOpacity":-1)"), false},
      {settings_with(R"("panelOpacity":100.0)"), false},
      {settings_with(R"("panelOpacity":1e2)"), false},
      {settings_with(R"("panelOpacity":null)"), false},
      {settings_with(R"("reminderSnoozeMinutes":65536)"), false},
      {settings_with(R"("autoBackupFrequency":"Weekly")"), false},
      {settings_with(R"("autoBackupFrequency":{"weekly":null,"daily":null})"), false},
      {settings_with(R"("todoTabLabels":{"today":1})"), false},
      {settings_with(R"("todoTabOrder":null)"), false},
      {settings_with(R"("customerLabel":null)"), false},
      {settings_with(R"("syncEnabled":"true")"), false},
      {std::string(kDefaultText) + " x", false},
  };
  for (const Case& c : cases) {
    auto read = read_app_settings_json(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
  }

  auto required_only = read_app_settings_json(settings_with(""));
  ASSERT_TRUE(required_only.ok());
  AppSettings expected = default_app_settings();
  expected.theme = "dark";
  expected.start_with_windows = true;
  expected.close_action = "exit";
  expected.daily_reminder_enabled = true;
  expected.daily_reminder_time = "08:30";
  expected.quick_due_options = {{"明天", 1}};
  expected.ai_provider = "glm";
  EXPECT_EQ(*required_only, expected);

  auto labels = read_app_settings_json(settings_with(R"("todoTabLabels":{"today":"a","today":"b"})"));
  ASSERT_TRUE(labels.ok());
  EXPECT_EQ(labels->todo_tab_labels.at("today"), "b");
}

TEST(AppSettingsJson, FailureNamesTheFirstMissingRequiredMember) {
  auto empty = read_app_settings_json("{}");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.message().rfind("missing field `theme`", 0), 0u) << empty.message();
  auto no_provider = read_app_settings_json(
      R"({"theme":"dark","startWithWindows":true,"startMinimized":false,"floatingBallEnabled":true,"closeAction":"exit",)"
      R"("dailyReminderEnabled":true,"dailyReminderTime":"08:30"})");
  ASSERT_FALSE(no_provider.ok());
  EXPECT_EQ(no_provider.message().rfind("missing field `quickDueOptions`", 0), 0u) << no_provider.message();
}

TEST(AppSettingsJson, ArrayForm) {
  // The default record's values in member order.
  const std::string values[] = {
      R"("system")",
      R"("default")",
      "100",
      R"("normal")",
      "false",
      "false",
      "false",
      "true",
      R"("quibba")",
      R"("default")",
      "false",
      R"("blue")",
      "true",
      R"("hover")",
      "false",
      "true",
      "true",
      "3",
      R"("tray")",
      "true",
      "false",
      R"("09:00")",
      R"([{"label":"今天","days":0},{"label":"明天","days":1},{"label":"后天","days":2},["+3天",3],{"days":7,"label":"+7天"}])",
      R"("deepseek")",
      R"("客户")",
      R"(["today","pending","in_progress","completed"])",
      "{}",
      "[]",
      "false",
      "true",
      "3",
      R"("daily")",
      "null",
      "10",
      R"("due")",
      "false",
      R"("23:00")",
      R"("07:00")",
  };
  static_assert(std::size(values) == 38);
  auto array_of = [&](std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + values[i];
    return text + "]";
  };
  for (std::size_t count : {24u, 30u, 38u}) {
    auto read = read_app_settings_json(array_of(count));
    ASSERT_TRUE(read.ok()) << count << ": " << read.message();
    EXPECT_EQ(*read, default_app_settings()) << count;
  }
  auto short_array = read_app_settings_json(array_of(23));
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.message().rfind("invalid length 23, expected struct AppSettings with 38 elements", 0),
            0u)
      << short_array.message();
  EXPECT_FALSE(read_app_settings_json(array_of(38).insert(1, "1,")).ok());  // every element shifted
  std::string long_array = array_of(38);
  long_array.insert(long_array.size() - 1, ",1");
  EXPECT_FALSE(read_app_settings_json(long_array).ok());
}

TEST(AppSettingsJson, QuickDueSettings) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"label":"a","days":-5})", true},
      {R"(["a",2147483647])", true},
      {R"({"label":"a","days":2147483648})", false},
      {R"({"label":"a","days":1.5})", false},
      {R"({"label":"a"})", false},
      {R"({"days":1})", false},
      {R"({"label":"a","days":1,"extra":true})", false},
      {R"({"label":1,"days":1})", false},
      {R"(["a"])", false},
      {R"(["a",1,2])", false},
  };
  for (const Case& c : cases) {
    auto text_read = json_in::read_whole<QuickDueSetting>(c.text, deserialize_quick_due_setting);
    EXPECT_EQ(text_read.ok(), c.reads) << c.text;
    auto value_read = deserialize_quick_due_setting_value(nlohmann::json::parse(c.text));
    EXPECT_EQ(value_read.ok(), c.reads) << c.text;
    if (c.reads && text_read.ok() && value_read.ok()) {
      EXPECT_EQ(*text_read, *value_read);
    }
  }
  auto list =
      read_quick_due_settings_from_value(nlohmann::json::parse(R"([{"label":"a","days":1},["b",2]])"));
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_EQ(*list, (std::vector<QuickDueSetting>{{"a", 1}, {"b", 2}}));
  EXPECT_FALSE(read_quick_due_settings_from_value(nlohmann::json::parse(R"({"label":"a","days":1})")).ok());
  EXPECT_FALSE(read_quick_due_settings_from_value(nlohmann::json::parse(R"([1])")).ok());

  nlohmann::json object = nlohmann::json::object();
  auto_backup_frequency_to_value_field(object, AutoBackupFrequency::weekly);
  EXPECT_EQ(object.dump(), R"({"autoBackupFrequency":"weekly"})");
}

}  // namespace
}  // namespace larkwell
