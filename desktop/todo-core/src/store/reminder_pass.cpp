#include "store/reminder_pass.h"

#include <unordered_set>

#include "base/time.h"
#include "settings/clock_text.h"
#include "store/reminder_time.h"
#include "store/reminders.h"
#include "store/settings_rows.h"

namespace larkwell {

namespace chr = std::chrono;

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

}  // namespace larkwell
