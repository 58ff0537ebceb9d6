#include "shell/router.h"

#include <gtest/gtest.h>

#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using platform::Json;

class RouterTest : public testing::ProgramTest {
 protected:
};

TEST_F(RouterTest, TheBuiltCommandsAnswerAsTheyShould) {
  const Json disabled = "按意思搜索暂时停用，请使用普通关键词搜索";
  const Json status = Json::parse(
      R"({"available":false,"modelReady":false,"engineLoaded":false,"prepareState":"failed","prepareReason":"按意思搜索暂时停用，请使用普通关键词搜索"})");
  struct Case {
    const char* command;
    Json args;
    const char* window;
    int http;
    Json body;
  };
  const Case cases[] = {
      {"larkwell_semantic_status", Json::object(), "main", 200, status},
      {"larkwell_semantic_prepare", Json::object(), "main", 200, status},
      // The status arms do not look at the payload at all.
      {"larkwell_semantic_prepare", Json::array({1, 2}), "floating", 200, status},
      {"larkwell_semantic_search", {{"query", "abc"}}, "main", 422, disabled},
      {"larkwell_semantic_search", Json::object(), "main", 422,
       "invalid args `query` for command `larkwell_semantic_search`: command larkwell_semantic_search "
       "missing "
       "required key query"},
      {"larkwell_semantic_search",
       {{"query", 5}},
       "main",
       422,
       "invalid args `query` for command `larkwell_semantic_search`: invalid type: integer `5`, expected a "
       "string"},
      {"larkwell_main_visible", Json::object(), "selection-card", 200, true},
      {"larkwell_take_reminder_demo", Json::object(), "main", 422, "虚构提醒验收仅限官方本机体验版浮球"},
      {"larkwell_take_reminder_demo", Json::object(), "floating", 422, "虚构提醒验收仅限官方本机体验版浮球"},
      {"larkwell_take_reminder_demo", Json::object(), "nowhere", 422,
       "current webview is not a WebviewWindow"},
      {"larkwell_open_public_repo", Json::object(), "main", 200, nullptr},
      {"larkwell_reveal_main", Json::object(), "main", 200, nullptr},
      // Names nobody takes are refused by the host with the name, never left hanging; a name that
      // only begins like a family's is not one of them.
      {"larkwell_sync_statuses", Json::object(), "main", 404, "command larkwell_sync_statuses not found"},
      {"larkwell_sync_set_enabled", Json::object(), "main", 422,
       "invalid args `enabled` for command `larkwell_sync_set_enabled`: command larkwell_sync_set_enabled "
       "missing "
       "required key enabled"},
      {"larkwell_official_status", Json::object(), "main", 404, "command larkwell_official_status not found"},
      {"larkwell_official_accounts", Json::object(), "main", 404,
       "command larkwell_official_accounts not found"},
      {"larkwell_feedback_list", Json::object(), "main", 422,
       "invalid args `accountId` for command `larkwell_feedback_list`: command larkwell_feedback_list "
       "missing "
       "required key accountId"},
      {"larkwell_feedback_lists", Json::object(), "main", 404, "command larkwell_feedback_lists not found"},
      {"LARKWELL_SEMANTIC_STATUS", Json::object(), "main", 404, "command LARKWELL_SEMANTIC_STATUS not found"},
      {"larkwell_semantic_statuS", Json::object(), "main", 404, "command larkwell_semantic_statuS not found"},
  };
  for (const Case& c : cases) {
    auto answer = client.invoke(c.command, c.args, c.window);
    EXPECT_EQ(answer.status, c.http) << c.command;
    EXPECT_EQ(answer.body, c.body) << c.command;
    EXPECT_EQ(answer.text, c.body.dump()) << c.command << ": members keep their order";
  }
  EXPECT_EQ(client.get("/host/opened").body,
            Json::parse(R"([{"kind":"url","target":"https://github.com/ostrel/larkwell"}])"));
}

TEST_F(RouterTest, AProjectPageThatCannotOpenSaysWhy) {
  running.app().recorded_opener().fail_with("No such file or directory (os error 2)");
  auto answer = client.invoke("larkwell_open_public_repo");
  EXPECT_EQ(answer.status, 422);
  EXPECT_EQ(answer.body, Json("未能打开浏览器：No such file or directory (os error 2)"));
}

TEST(CommandTable, HoldsExactlyTheBuiltCommands) {
  const std::vector<std::string_view> expected = {"larkwell_advance_task",
                                                  "larkwell_app_info",
                                                  "larkwell_append_attachments",
                                                  "larkwell_apply_directory",
                                                  "larkwell_archive_task",
                                                  "larkwell_attachment_data_url",
                                                  "larkwell_attachment_meta",
                                                  "larkwell_backup_now",
                                                  "larkwell_category_add",
                                                  "larkwell_category_color",
                                                  "larkwell_category_delete",
                                                  "larkwell_category_hide",
                                                  "larkwell_category_rename",
                                                  "larkwell_category_reorder",
                                                  "larkwell_check_update",
                                                  "larkwell_choose_backup_import",
                                                  "larkwell_choose_directory",
                                                  "larkwell_create_task",
                                                  "larkwell_customer_hide",
                                                  "larkwell_customer_rename",
                                                  "larkwell_delete_task",
                                                  "larkwell_diagnostics_export",
                                                  "larkwell_diagnostics_record_client",
                                                  "larkwell_download_update",
                                                  "larkwell_export_backup",
                                                  "larkwell_export_markdown",
                                                  "larkwell_feedback_attachment",
                                                  "larkwell_feedback_get",
                                                  "larkwell_feedback_list",
                                                  "larkwell_feedback_open",
                                                  "larkwell_feedback_read",
                                                  "larkwell_feedback_ready",
                                                  "larkwell_feedback_send",
                                                  "larkwell_feedback_unread",
                                                  "larkwell_float_click_settings",
                                                  "larkwell_float_diag",
                                                  "larkwell_float_geometry",
                                                  "larkwell_float_handoff",
                                                  "larkwell_float_inner_edges",
                                                  "larkwell_float_menu",
                                                  "larkwell_float_pointer",
                                                  "larkwell_float_position_get",
                                                  "larkwell_float_set_expanded",
                                                  "larkwell_float_toggle_main",
                                                  "larkwell_get_tasks",
                                                  "larkwell_get_workflow",
                                                  "larkwell_handle_reminder",
                                                  "larkwell_import_attachment",
                                                  "larkwell_import_attachment_file",
                                                  "larkwell_import_backup",
                                                  "larkwell_install_update",
                                                  "larkwell_key_clear",
                                                  "larkwell_key_save",
                                                  "larkwell_list_archived",
                                                  "larkwell_list_reminders",
                                                  "larkwell_list_task_heads",
                                                  "larkwell_list_tasks",
                                                  "larkwell_main_visible",
                                                  "larkwell_menu_action",
                                                  "larkwell_menu_present",
                                                  "larkwell_menu_snapshot",
                                                  "larkwell_move_task_stage",
                                                  "larkwell_official_account",
                                                  "larkwell_official_begin",
                                                  "larkwell_official_cancel",
                                                  "larkwell_official_logout",
                                                  "larkwell_official_poll",
                                                  "larkwell_open_attachment",
                                                  "larkwell_open_main",
                                                  "larkwell_open_public_repo",
                                                  "larkwell_recognize_attachment",
                                                  "larkwell_recognize_clipboard",
                                                  "larkwell_recognize_selection",
                                                  "larkwell_refresh_window_transparency",
                                                  "larkwell_restore_task",
                                                  "larkwell_reveal_folder",
                                                  "larkwell_reveal_main",
                                                  "larkwell_safe_exit_pending",
                                                  "larkwell_safe_exit_reply",
                                                  "larkwell_save_clipboard_attachment",
                                                  "larkwell_selection_append",
                                                  "larkwell_selection_copy",
                                                  "larkwell_selection_dismiss",
                                                  "larkwell_selection_exclude",
                                                  "larkwell_selection_open",
                                                  "larkwell_selection_pin",
                                                  "larkwell_selection_preferences",
                                                  "larkwell_selection_present",
                                                  "larkwell_selection_receipt_dismiss",
                                                  "larkwell_selection_receipt_present",
                                                  "larkwell_selection_recognize",
                                                  "larkwell_selection_resize",
                                                  "larkwell_selection_save",
                                                  "larkwell_selection_settings",
                                                  "larkwell_selection_shortcut_capture_set",
                                                  "larkwell_selection_shortcut_get",
                                                  "larkwell_selection_shortcut_set",
                                                  "larkwell_selection_snapshot",
                                                  "larkwell_selection_speech",
                                                  "larkwell_selection_speech_control",
                                                  "larkwell_selection_speech_present",
                                                  "larkwell_selection_speech_start",
                                                  "larkwell_selection_speech_status",
                                                  "larkwell_selection_translate",
                                                  "larkwell_semantic_prepare",
                                                  "larkwell_semantic_search",
                                                  "larkwell_semantic_status",
                                                  "larkwell_set_smart_arrange",
                                                  "larkwell_set_status",
                                                  "larkwell_set_steps",
                                                  "larkwell_set_theme",
                                                  "larkwell_set_urgent",
                                                  "larkwell_set_waiting",
                                                  "larkwell_set_window_flags",
                                                  "larkwell_set_workflow",
                                                  "larkwell_settings_load",
                                                  "larkwell_settings_update",
                                                  "larkwell_smart_arrange_state",
                                                  "larkwell_sync_now",
                                                  "larkwell_sync_set_enabled",
                                                  "larkwell_sync_status",
                                                  "larkwell_take_reminder_demo",
                                                  "larkwell_undo_task",
                                                  "larkwell_update_task"};
  EXPECT_EQ(command_table_names(), expected);
}

}  // namespace
}  // namespace larkwell
