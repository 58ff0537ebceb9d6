#include "reminders/reminder_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "base/text.h"
#include "base/time.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "records/reminder_action.h"
#include "records/reminder_json.h"
#include "reminders/reminder_commands.h"
#include "settings/clock_text.h"
#include "store/reminder_time.h"
#include "store/reminders.h"
#include "store/settings_rows.h"

namespace larkwell {

namespace chr = std::chrono;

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

chr::nanoseconds delay_to_next_pass(WallTime now) {
  const chr::seconds offset = local_utc_offset(to_time_point(now));
  const chr::nanoseconds local = chr::duration_cast<chr::nanoseconds>(now.time_since_epoch()) + offset;
  const chr::nanoseconds into_minute = local - chr::floor<chr::minutes>(local);
  const chr::seconds s = chr::floor<chr::seconds>(into_minute);
  const chr::nanoseconds f = into_minute - s;
  const chr::nanoseconds delay = (chr::seconds(60) - s) - f + chr::seconds(1);
  return delay <= chr::seconds(1) ? chr::nanoseconds(chr::seconds(1)) : delay;
}

std::string_view digest_word(std::string_view customer_label) {
  return customer_label == "事项" || customer_label == "科目" ? "完成" : "交付";
}

std::string digest_text(std::int64_t count, std::string_view word) {
  std::string text = "今天有 ";
  text += std::to_string(count);
  text += " 个任务待";
  text += word;
  return text;
}

std::string snooze_button_label(std::uint16_t minutes) {
  if (minutes >= 60 && minutes % 60 == 0) return "稍后 " + std::to_string(minutes / 60) + " 小时";
  return "稍后 " + std::to_string(minutes) + " 分钟";
}

std::string reminder_notification_app_id(std::string_view identifier) {
  if (identifier.size() >= kLocalTestSuffix.size() &&
      identifier.substr(identifier.size() - kLocalTestSuffix.size()) == kLocalTestSuffix) {
    return std::string(kReleaseIdentifier);
  }
  return std::string(identifier);
}

platform::Notification reminder_notification(const ReminderToastRequest& request) {
  platform::Notification n;
  n.title = request.title;
  n.body = request.customer_name.empty() ? std::string(kReminderBodyFallback) : request.customer_name;
  n.actions = {
      {"complete", "完成"}, {"snooze", snooze_button_label(request.snooze_minutes)}, {"ignore", "忽略"}};
  n.app_id = request.app_id;
  n.icon = request.app_id;  // the launcher entry's icon, installed under the entry's own name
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
  n.icon = app_id;
  (void)app.notifications().show(n, nullptr);
}

Result<ReminderPassPlan> plan_reminder_pass(sqlite::Connection& db, bool first_pass) {
  LARKWELL_TRY(AppSettings settings, load_app_settings(db));
  ReminderPassPlan plan;
  plan.digest_word = std::string(digest_word(settings.customer_label));

  const OffsetTime now = local_offset_time(to_time_point(wall_now()));
  LARKWELL_TRY(plan.announced, deliver_due_reminders(db, now));
  if (first_pass) {
    // After a start, the reminders delivered before and never answered are announced again.
    LARKWELL_TRY(std::vector<ReminderInstance> waiting, list_delivered_reminders(db));
    std::unordered_set<std::string> seen;
    for (const ReminderInstance& r : plan.announced) seen.insert(r.instance_id);
    for (ReminderInstance& r : waiting) {
      if (seen.insert(r.instance_id).second) plan.announced.push_back(std::move(r));
    }
  }

  if (settings.quiet_hours_enabled) {
    const LocalTime reading = offset_reading(now);
    const std::string hh_mm =
        format_hour_minute(chr::duration_cast<chr::minutes>(reading - chr::floor<chr::days>(reading)));
    plan.quiet =
        within_quiet_hours(settings.quiet_hours_start, settings.quiet_hours_end, std::string_view(hh_mm));
  }
  // Taken in quiet hours as well: a digest that falls due then is never shown.
  LARKWELL_TRY(plan.digest_count, take_daily_reminder_digest(db, now));
  plan.snooze_minutes = settings.reminder_snooze_minutes;
  return plan;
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
    for (const ReminderInstance& r : plan.announced) {
      ReminderToastRequest request{app_id, trim_white_space(r.title), trim_white_space(r.customer_name),
                                   r.instance_id, plan.snooze_minutes};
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
