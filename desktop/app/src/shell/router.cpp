#include "shell/router.h"

#include <algorithm>
#include <array>
#include <functional>

#include "capture_shortcut/recognize_selection.h"
#include "capture_shortcut/shortcut_commands.h"
#include "diagnostics/diagnostics_commands.h"
#include "feedback/feedback_commands.h"
#include "feedback/feedback_send.h"
#include "feedback/feedback_tickets.h"
#include "feedback/unread_monitor.h"
#include "files/attachment_commands.h"
#include "files/autobackup.h"
#include "files/file_commands.h"
#include "floating/float_commands.h"
#include "kit/commands.h"
#include "official/login.h"
#include "recognition/clipboard_attachments.h"
#include "recognition/recognition.h"
#include "recognition/screenshot_import.h"
#include "recognition/smart_arrange.h"
#include "reminders/reminder_commands.h"
#include "selection_capture/selection_commands.h"
#include "settings/app_info.h"
#include "settings/settings_commands.h"
#include "sync/sync_run.h"
#include "tasks/task_commands.h"
#include "updates/safe_exit.h"
#include "updates/update_check.h"
#include "updates/update_download.h"
#include "updates/update_install.h"
#include "windows/window_commands.h"

namespace larkwell {
namespace {

using platform::InvokeRequest;

struct Row {
  std::string_view name;
  void (*arm)(InvokeRequest&);
};

// Every command the program answers, sorted by name (checked at compile time below).
constexpr std::array kTable = {
    Row{"larkwell_advance_task", larkwell_advance_task},
    Row{"larkwell_app_info", larkwell_app_info},
    Row{"larkwell_append_attachments", larkwell_append_attachments},
    Row{"larkwell_apply_directory", larkwell_apply_directory},
    Row{"larkwell_archive_task", larkwell_archive_task},
    Row{"larkwell_attachment_data_url", larkwell_attachment_data_url},
    Row{"larkwell_attachment_meta", larkwell_attachment_meta},
    Row{"larkwell_backup_now", larkwell_backup_now},
    Row{"larkwell_category_add", larkwell_category_add},
    Row{"larkwell_category_color", larkwell_category_color},
    Row{"larkwell_category_delete", larkwell_category_delete},
    Row{"larkwell_category_hide", larkwell_category_hide},
    Row{"larkwell_category_rename", larkwell_category_rename},
    Row{"larkwell_category_reorder", larkwell_category_reorder},
    Row{"larkwell_check_update", larkwell_check_update},
    Row{"larkwell_choose_backup_import", larkwell_choose_backup_import},
    Row{"larkwell_choose_directory", larkwell_choose_directory},
    Row{"larkwell_create_task", larkwell_create_task},
    Row{"larkwell_customer_hide", larkwell_customer_hide},
    Row{"larkwell_customer_rename", larkwell_customer_rename},
    Row{"larkwell_delete_task", larkwell_delete_task},
    Row{"larkwell_diagnostics_export", larkwell_diagnostics_export},
    Row{"larkwell_diagnostics_record_client", larkwell_diagnostics_record_client},
    Row{"larkwell_download_update", larkwell_download_update},
    Row{"larkwell_export_backup", larkwell_export_backup},
    Row{"larkwell_export_markdown", larkwell_export_markdown},
    Row{"larkwell_feedback_attachment", larkwell_feedback_attachment},
    Row{"larkwell_feedback_get", larkwell_feedback_get},
    Row{"larkwell_feedback_list", larkwell_feedback_list},
    Row{"larkwell_feedback_open", larkwell_feedback_open},
    Row{"larkwell_feedback_read", larkwell_feedback_read},
    Row{"larkwell_feedback_ready", larkwell_feedback_ready},
    Row{"larkwell_feedback_send", larkwell_feedback_send},
    Row{"larkwell_feedback_unread", larkwell_feedback_unread},
    Row{"larkwell_float_click_settings", arm_float_click_settings},
    Row{"larkwell_float_diag", arm_float_diag},
    Row{"larkwell_float_geometry", arm_float_geometry},
    Row{"larkwell_float_handoff", arm_float_handoff},
    Row{"larkwell_float_inner_edges", arm_float_inner_edges},
    Row{"larkwell_float_menu", arm_float_menu},
    Row{"larkwell_float_pointer", arm_float_pointer},
    Row{"larkwell_float_position_get", arm_float_position_get},
    Row{"larkwell_float_set_expanded", arm_float_set_expanded},
    Row{"larkwell_float_toggle_main", arm_float_toggle_main},
    Row{"larkwell_get_tasks", larkwell_get_tasks},
    Row{"larkwell_get_workflow", larkwell_get_workflow},
    Row{"larkwell_handle_reminder", larkwell_handle_reminder},
    Row{"larkwell_import_attachment", larkwell_import_attachment},
    Row{"larkwell_import_attachment_file", larkwell_import_attachment_file},
    Row{"larkwell_import_backup", larkwell_import_backup},
    Row{"larkwell_install_update", larkwell_install_update},
    Row{"larkwell_key_clear", larkwell_key_clear},
    Row{"larkwell_key_save", larkwell_key_save},
    Row{"larkwell_list_archived", larkwell_list_archived},
    Row{"larkwell_list_reminders", larkwell_list_reminders},
    Row{"larkwell_list_task_heads", larkwell_list_task_heads},
    Row{"larkwell_list_tasks", larkwell_list_tasks},
    Row{"larkwell_main_visible", larkwell_main_visible},
    Row{"larkwell_menu_action", arm_menu_action},
    Row{"larkwell_menu_present", arm_menu_present},
    Row{"larkwell_menu_snapshot", arm_menu_snapshot},
    Row{"larkwell_move_task_stage", larkwell_move_task_stage},
    Row{"larkwell_official_account", larkwell_official_account},
    Row{"larkwell_official_begin", larkwell_official_begin},
    Row{"larkwell_official_cancel", larkwell_official_cancel},
    Row{"larkwell_official_logout", larkwell_official_logout},
    Row{"larkwell_official_poll", larkwell_official_poll},
    Row{"larkwell_open_attachment", larkwell_open_attachment},
    Row{"larkwell_open_main", arm_open_main},
    Row{"larkwell_open_public_repo", larkwell_open_public_repo},
    Row{"larkwell_recognize_attachment", larkwell_recognize_attachment},
    Row{"larkwell_recognize_clipboard", larkwell_recognize_clipboard},
    Row{"larkwell_recognize_selection", capture::larkwell_recognize_selection},
    Row{"larkwell_refresh_window_transparency", arm_refresh_window_transparency},
    Row{"larkwell_restore_task", larkwell_restore_task},
    Row{"larkwell_reveal_folder", larkwell_reveal_folder},
    Row{"larkwell_reveal_main", larkwell_reveal_main},
    Row{"larkwell_safe_exit_pending", larkwell_safe_exit_pending},
    Row{"larkwell_safe_exit_reply", larkwell_safe_exit_reply},
    Row{"larkwell_save_clipboard_attachment", larkwell_save_clipboard_attachment},
    Row{"larkwell_selection_append", larkwell_selection_append},
    Row{"larkwell_selection_copy", larkwell_selection_copy},
    Row{"larkwell_selection_dismiss", larkwell_selection_dismiss},
    Row{"larkwell_selection_exclude", larkwell_selection_exclude},
    Row{"larkwell_selection_open", larkwell_selection_open},
    Row{"larkwell_selection_pin", larkwell_selection_pin},
    Row{"larkwell_selection_preferences", larkwell_selection_preferences},
    Row{"larkwell_selection_present", larkwell_selection_present},
    Row{"larkwell_selection_receipt_dismiss", larkwell_selection_receipt_dismiss},
    Row{"larkwell_selection_receipt_present", larkwell_selection_receipt_present},
    Row{"larkwell_selection_recognize", larkwell_selection_recognize},
    Row{"larkwell_selection_resize", larkwell_selection_resize},
    Row{"larkwell_selection_save", larkwell_selection_save},
    Row{"larkwell_selection_settings", larkwell_selection_settings},
    Row{"larkwell_selection_shortcut_capture_set", capture::larkwell_selection_shortcut_capture_set},
    Row{"larkwell_selection_shortcut_get", capture::larkwell_selection_shortcut_get},
    Row{"larkwell_selection_shortcut_set", capture::larkwell_selection_shortcut_set},
    Row{"larkwell_selection_snapshot", larkwell_selection_snapshot},
    Row{"larkwell_selection_speech", larkwell_selection_speech},
    Row{"larkwell_selection_speech_control", larkwell_selection_speech_control},
    Row{"larkwell_selection_speech_present", larkwell_selection_speech_present},
    Row{"larkwell_selection_speech_start", larkwell_selection_speech_start},
    Row{"larkwell_selection_speech_status", larkwell_selection_speech_status},
    Row{"larkwell_selection_translate", larkwell_selection_translate},
    Row{"larkwell_semantic_prepare", larkwell_semantic_prepare},
    Row{"larkwell_semantic_search", larkwell_semantic_search},
    Row{"larkwell_semantic_status", larkwell_semantic_prepare},
    Row{"larkwell_set_smart_arrange", larkwell_set_smart_arrange},
    Row{"larkwell_set_status", larkwell_set_status},
    Row{"larkwell_set_steps", larkwell_set_steps},
    Row{"larkwell_set_theme", larkwell_set_theme},
    Row{"larkwell_set_urgent", larkwell_set_urgent},
    Row{"larkwell_set_waiting", larkwell_set_waiting},
    Row{"larkwell_set_window_flags", arm_set_window_flags},
    Row{"larkwell_set_workflow", larkwell_set_workflow},
    Row{"larkwell_settings_load", larkwell_settings_load},
    Row{"larkwell_settings_update", larkwell_settings_update},
    Row{"larkwell_smart_arrange_state", larkwell_smart_arrange_state},
    Row{"larkwell_sync_now", larkwell_sync_now},
    Row{"larkwell_sync_set_enabled", larkwell_sync_set_enabled},
    Row{"larkwell_sync_status", larkwell_sync_status},
    Row{"larkwell_take_reminder_demo", larkwell_take_reminder_demo},
    Row{"larkwell_undo_task", larkwell_undo_task},
    Row{"larkwell_update_task", larkwell_update_task},
};

constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kTable.size(); ++i)
    if (!(kTable[i - 1].name < kTable[i].name)) return false;
  return true;
}
static_assert(sorted_and_unique(), "the command table is looked up by halving: keep it sorted");

}  // namespace

bool answer_from_command_table(InvokeRequest& request) {
  auto it = std::lower_bound(kTable.begin(), kTable.end(), request.command,
                             [](const Row& row, const std::string& name) { return row.name < name; });
  if (it == kTable.end() || it->name != request.command) return false;
  it->arm(request);
  return true;
}

bool route_invoke(InvokeRequest& request) {
  const std::string_view name = request.command;
  // While the program exits for an installer only the exit's own commands are answered.
  if (auto safe_exit = request.app ? request.app->try_state<SafeExitState>() : nullptr;
      safe_exit && safe_exit->exiting.load() && !name.starts_with(kSafeExitCommandPrefix)) {
    request.resolver.reject(std::string(kExitingMessage));
    return true;
  }
  return answer_from_command_table(request);
}

std::vector<std::string_view> command_table_names() {
  std::vector<std::string_view> names;
  for (const Row& row : kTable) names.push_back(row.name);
  return names;
}

}  // namespace larkwell
