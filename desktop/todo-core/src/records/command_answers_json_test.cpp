#include "records/command_answers_json.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "records/app_info_json.h"
#include "records/app_settings_json.h"

namespace larkwell {
namespace {

// What a member writer adds to an object that already holds a member.
template <class Write>
std::string member_text(Write write) {
  json::Writer out;
  out.begin_object().key("first").value(true);
  const std::size_t start = out.text().size();
  write(out);
  return out.text().substr(start);
}

SettingsSnapshot small_snapshot() {
  SettingsSnapshot s;
  s.settings = default_app_settings();
  s.key_configured = {{"qwen", true}, {"deepseek", false}, {"glm", false}};
  s.data_directory = "D:\\数据";
  s.screenshot_directory = "D:\\截图";
  s.version = "0.2.17";
  return s;
}

TEST(CommandAnswers, BackupNowResultIsByteExactAndReadsBack) {
  EXPECT_EQ(encode_backup_now_result({}), R"({"path":"","message":"","missingAttachmentCount":0})");
  const BackupNowResult tricky{"C:\\备份\\\"a\".zip", "已备份\n\t\x01", 18446744073709551615u};
  const std::string text = encode_backup_now_result(tricky);
  EXPECT_EQ(
      text,
      R"({"path":"C:\\备份\\\"a\".zip","message":"已备份\n\t\u0001","missingAttachmentCount":18446744073709551615})");
  auto tree = json::parse_strict(text);
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ((*tree)["path"], tricky.path);
  EXPECT_EQ((*tree)["message"], tricky.message);
}

TEST(CommandAnswers, ImportResultCarriesTheSettingsAnswerUnchanged) {
  const SettingsSnapshot snapshot = small_snapshot();
  auto settings_answer = encode_app_snapshot_response(snapshot);
  ASSERT_TRUE(settings_answer.ok());
  EXPECT_EQ(encode_snapshot_import_result({snapshot, "导入完成", 0}),
            R"({"snapshot":)" + *settings_answer + R"(,"message":"导入完成","missingAttachmentCount":0})");
  EXPECT_NE(settings_answer->find(R"("keyConfigured":{"deepseek":false,"glm":false,"qwen":true})"),
            std::string::npos);
  EXPECT_NE(settings_answer->find(R"(,"customers":[],"categories":[],)"), std::string::npos);
  EXPECT_NE(settings_answer->find(R"("storageRoot":null,"version":"0.2.17"})"), std::string::npos);
}

TEST(CommandAnswers, AppInfoWritesTheSettingsMembersAsTheSettingsRecordDoes) {
  AppSettings settings = default_app_settings();
  settings.todo_tab_labels = {{"pending", "待办"}, {"completed", "完成"}};  // set second tab first
  settings.panel_opacity = 100;
  AppInfo info = app_info_from_settings(settings);
  info.data_directory = "D:\\data";
  info.version = "0.2.17";
  info.categories = {{"工作", "工作", false, true, "", 3}};
  auto text = encode_app_info_response(info);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(
      text->rfind(R"({"serviceMode":"official","semanticSearchAvailable":false,"dataDirectory":"D:\\data",)",
                  0),
      0u);
  EXPECT_NE(text->find(R"("panelOpacity":100,)"), std::string::npos);
  EXPECT_NE(text->find(R"("todoTabLabels":{"completed":"完成","pending":"待办"},)"), std::string::npos);
  EXPECT_NE(
      text->find(
          R"("categories":[{"originalName":"工作","displayName":"工作","hidden":false,"builtIn":true,"color":"","activeCount":3}],"customers":[],)"),
      std::string::npos);

  // The member writers give the same text in the settings record and in the application info.
  const std::string record = write_app_settings_json(settings);
  const std::string quick = member_text(
      [&](json::Writer& out) { write_quick_due_options_member(out, settings.quick_due_options); });
  EXPECT_NE(record.find(quick), std::string::npos);
  EXPECT_NE(text->find(quick), std::string::npos);
  EXPECT_EQ(member_text([](json::Writer& out) { write_todo_tab_labels_member(out, {}); }),
            R"(,"todoTabLabels":{})");
  EXPECT_EQ(member_text([](json::Writer& out) { write_reminder_snooze_minutes_member(out, 65535); }),
            R"(,"reminderSnoozeMinutes":65535)");
  const std::string frequency = member_text(
      [](json::Writer& out) { write_auto_backup_frequency_member(out, AutoBackupFrequency::weekly); });
  EXPECT_EQ(frequency, R"(,"autoBackupFrequency":"weekly")");
  EXPECT_NE(record.find(frequency.substr(0, frequency.find(':'))), std::string::npos);
}

}  // namespace
}  // namespace larkwell
