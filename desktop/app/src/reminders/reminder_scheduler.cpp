#include "reminders/reminder_scheduler.h"

#include <optional>

#include "base/clock.h"
#include "base/text.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "platform/xdg_services.h"
#include "records/reminder_action.h"
#include "records/reminder_json.h"
#include "reminders/reminder_commands.h"

namespace larkwell {

namespace {

constexpr std::string_view kLocalTestSuffix = ".local-test";
constexpr std::string_view kReleaseIdentifier = "com.ostrel.todo";

// The buttons' ids; only these three answer a reminder from its notification.
std::optional<ReminderAction> toast_choice(const std::string& id) {
  if (id == "complete") return ReminderAction::complete;
  if (id == "snooze") return ReminderAction::snooze;
  if (id == "ignore") return ReminderAction::ignore;
  return std::nullopt;
}

}  // namespace

std::string reminder_notification_app_id(std::string_view identifier) {
  if (identifier.size() >= kLocalTestSuffix.size() &&
      identifier.substr(identifier.size() - kLocalTestSuffix.size()) == kLocalTestSuffix) {
    return std::string(kReleaseIdentifier);
  }
  return std::string(identifier);
}

std::string notification_icon(const std::filesystem::path& program, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path apps = (program.parent_path() / LARKWELL_NOTIFICATION_ICON_DIR).lexically_normal();
  const fs::path picture = apps / (name + ".png");
  std::error_code ec;
  // Not installed (a build folder): the name, which a package's install serves.
  if (!fs::is_regular_file(picture, ec)) return name;
  // <theme>/<size>/apps/<name>.png
  const fs::path theme = apps.parent_path().parent_path();
  if (fs::exists(theme / "index.theme", ec)) return name;
  return picture.string();
}

namespace {
// The program's own file, for the pictures installed beside it; none: the theme's names.
std::string program_icon(const std::string& name) {
  auto program = platform::current_program_path();
  return program ? notification_icon(*program, name) : name;
}
}  // namespace

platform::Notification reminder_notification(const ReminderToastRequest& request) {
  platform::Notification n;
  n.title = request.title;
  n.body = request.customer_name.empty() ? std::string(kReminderBodyFallback) : request.customer_name;
  n.actions = {
      {"complete", "完成"}, {"snooze", snooze_button_label(request.snooze_minutes)}, {"ignore", "忽略"}};
  n.app_id = request.app_id;
  // The launcher entry's icon, installed under the entry's own name.
  n.icon = request.icon.empty() ? request.app_id : request.icon;
  n.stays_until_answered = true;
  return n;
}

void show_reminder_toast(platform::App& app, const ReminderToastRequest& request) {
  // The notification service calls back on a thread of its own, once per press; the answer then
  // runs on the blocking pool like any command.
  (void)app.notifications().show(reminder_notification(request),
                                 [&app, instance_id = request.instance_id](const std::string& pressed) {
                                   if (auto action = toast_choice(pressed)) {
                                     run_toast_reminder_action(app, instance_id, *action);
                                   }
                                 });
}

void show_daily_digest_toast(platform::App& app, const std::string& app_id, const std::string& text) {
  platform::Notification n;
  n.title = std::string(kDigestTitle);
  n.body = text;
  n.app_id = app_id;
  n.icon = program_icon(app_id);
  (void)app.notifications().show(n, nullptr);
}

Result<ReminderPassPlan> check_due_reminders(platform::App& app, bool first_pass) {
  std::optional<Result<ReminderPassPlan>> planned;
  try {
    planned = with_storage(app, kSchedulerStoreBrokenMessage, [&](OpenStorage& open) {
      return plan_reminder_pass(open.connection, first_pass);
    });
  } catch (...) {
    // The lock is broken now; this pass says what every later one will.
    planned = fail(std::string(kSchedulerStoreBrokenMessage));
  }
  if (!planned->ok()) return std::move(*planned);
  const ReminderPassPlan& plan = planned->value();

  const std::string& identifier = app.context().identifier;
  if (plan.digest_count && !plan.quiet) {
    const std::string text = digest_text(*plan.digest_count, plan.digest_word);
    (void)app.spawn_blocking([&app, identifier, text] { show_daily_digest_toast(app, identifier, text); });
  }
  if (!plan.announced.empty()) {
    // The ball shows one reminder card: the first of those announced.
    std::string first;
    serialize_reminder_instance(plan.announced.front(), first);
    (void)app.emit(kRemindersChangedEvent, nullptr);
    (void)app.emit_to(kFloatingWindowLabel, kFloatingRemindEvent, platform::Json::parse(first));
  }
  if (!plan.quiet) {
    const std::string app_id = reminder_notification_app_id(identifier);
    const std::string icon = plan.announced.empty() ? std::string() : program_icon(app_id);
    for (const ReminderInstance& r : plan.announced) {
      ReminderToastRequest request{
          app_id,        trim_white_space(r.title), trim_white_space(r.customer_name),
          r.instance_id, plan.snooze_minutes,       icon};
      // Each on a pool thread of its own: a notification service that answers slowly holds up
      // neither the scheduler nor the other reminders.
      (void)app.spawn_blocking([&app, request = std::move(request)] { show_reminder_toast(app, request); });
    }
  }
  return std::move(*planned);
}

void run_reminder_scheduler(platform::App& app, std::stop_token stop,
                            const std::function<void(const Result<ReminderPassPlan>&)>& after_pass) {
  ClockSleeper sleeper;
  std::stop_callback wake_on_stop(stop, [&sleeper] { sleeper.wake(); });
  std::optional<std::string> reported;
  bool first_pass = true;
  while (!stop.stop_requested()) {
    Result<ReminderPassPlan> outcome = check_due_reminders(app, first_pass);
    first_pass = false;
    if (outcome.ok()) {
      reported.reset();
    } else {
      if (reported != outcome.message()) (void)app.emit(kSystemErrorEvent, platform::Json(outcome.message()));
      reported = outcome.message();
    }
    if (after_pass) after_pass(outcome);
    sleeper.sleep_for(delay_to_next_pass(wall_now()));
  }
}

Status start_reminder_scheduler(platform::App& app) {
  return app.spawn_thread([&app](std::stop_token stop) { run_reminder_scheduler(app, std::move(stop)); });
}

}  // namespace larkwell
