#include "reminders/reminder_commands.h"

#include "base/clock.h"
#include "base/time.h"
#include "floating/floating.h"
#include "kit/commands.h"
#include "records/reminder_json.h"
#include "records/todo_draft_args.h"
#include "store/reminder_time.h"
#include "store/reminders.h"

namespace larkwell {

using platform::InvokeRequest;
using platform::Json;

Result<std::string> apply_reminder_action(platform::App& app, const std::string& instance_id,
                                          ReminderAction action, std::string_view window) {
  if (action == ReminderAction::open) {
    // Only a reminder that still waits may bring its task up; the row is marked handled only
    // once the main window shows it.
    LARKWELL_TRY(std::string waiting_task, read_storage(app, [&](OpenStorage& s) -> Result<std::string> {
                   LARKWELL_TRY(auto waiting, list_delivered_reminders(s.connection));
                   for (const ReminderInstance& r : waiting) {
                     if (r.instance_id == instance_id) return r.task_id;
                   }
                   return fail(std::string(kReminderOutdated));
                 }));
    LARKWELL_TRY_STATUS(open_main_with_task_action(app, waiting_task, false, std::nullopt));
  }
  Result<std::string> task_id = change_storage(
      app,
      [&](OpenStorage& s) {
        return handle_reminder_action(s.connection, instance_id, action,
                                      local_offset_time(to_time_point(wall_now())));
      },
      window);
  if (task_id.ok()) (void)app.emit(kRemindersChangedEvent, nullptr);
  return task_id;
}

void run_toast_reminder_action(platform::App& app, std::string instance_id, ReminderAction action) {
  (void)app.spawn_blocking([&app, instance_id = std::move(instance_id), action] {
    (void)apply_reminder_action(app, instance_id, action);
  });
}

void larkwell_list_reminders(InvokeRequest& request) {
  run_command_job(request, [](InvokeRequest& r) {
    answer(r, read_storage(*r.app, [](OpenStorage& s) { return list_delivered_reminders(s.connection); }),
           [](const std::vector<ReminderInstance>& list) {
             platform::JsonText out;
             serialize_reminder_instances(list, out.text);
             return out;
           });
  });
}

void larkwell_handle_reminder(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string instance_id, args.text("instanceId"));
  LARKWELL_ARG(auto action, args.required("action", read_reminder_action));
  run_command_job(request, [instance_id = std::move(instance_id), action](InvokeRequest& r) {
    answer(r, apply_reminder_action(*r.app, instance_id, action, r.window),
           [](const std::string& id) { return Json(id); });
  });
}

}  // namespace larkwell
