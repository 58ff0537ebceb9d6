#pragma once
// The reminder scheduler: a thread of its own that wakes one second after every minute boundary,
// lets the store deliver the reminders that fell due and take the daily digest, tells the windows,
// and shows one notification per due reminder (and one for the digest) unless the quiet hours are
// on. A notification's button answers the reminder the way `larkwell_handle_reminder` does.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "kit/events.h"
#include "platform/app.h"
#include "records/reminder.h"
#include "sqlite/connection.h"

namespace larkwell {

// The scheduler's own words for a store lock that a failed holder left broken.
inline constexpr std::string_view kSchedulerStoreBrokenMessage = "提醒未能读取任务";
inline constexpr std::string_view kDigestTitle = "Larkwell 每日提醒";
inline constexpr std::string_view kReminderBodyFallback = "到点了，点开浮球可以看详情";

// What the store work of one pass decided, under the store lock.
struct ReminderPassPlan {
  // Delivered by this pass, then (first pass only) those delivered earlier and never answered.
  std::vector<ReminderInstance> announced;
  bool quiet = false;
  // The tasks counted for today's digest; none when no digest falls due in this pass.
  std::optional<std::int64_t> digest_count;
  std::string digest_word;  // "完成" or "交付"
  std::uint16_t snooze_minutes = 0;
};

// Steps of a pass that need the store: settings, delivery at the current local time, the earlier
// deliveries on the first pass, the quiet-hours test and the digest. The caller holds the lock.
Result<ReminderPassPlan> plan_reminder_pass(sqlite::Connection& db, bool first_pass);

// One pass: the store work under the lock, then the digest, the events and the notifications
// without it. A failure is the text the scheduler reports.
Result<ReminderPassPlan> check_due_reminders(platform::App& app, bool first_pass);

// The body of the scheduler thread, until `stop` is requested (the application ends). A failure
// is sent to every window as `larkwell-system-error` once, not again while each later pass fails
// with the same text. `after_pass` (tests) sees each pass's outcome before the thread sleeps.
void run_reminder_scheduler(platform::App& app, std::stop_token stop,
                            const std::function<void(const Result<ReminderPassPlan>&)>& after_pass = {});

// Starts the scheduler thread once, at set-up.
Status start_reminder_scheduler(platform::App& app);

// From `now` until one second past the next minute boundary of the local clock, at least 1 s.
std::chrono::nanoseconds delay_to_next_pass(WallTime now);

// "完成" for the labels "事项" and "科目" (exactly), else "交付".
std::string_view digest_word(std::string_view customer_label);
// "今天有 3 个任务待交付".
std::string digest_text(std::int64_t count, std::string_view word);
// "稍后 2 小时" for whole hours, else "稍后 90 分钟".
std::string snooze_button_label(std::uint16_t minutes);
// A local test build's identifier (ending in ".local-test") files reminders under the release one.
std::string reminder_notification_app_id(std::string_view identifier);

struct ReminderToastRequest {
  std::string app_id;
  std::string title;          // trimmed
  std::string customer_name;  // trimmed
  std::string instance_id;
  std::uint16_t snooze_minutes = 0;
};

// The notification of one reminder: title, customer (or the fallback body) and the three buttons.
platform::Notification reminder_notification(const ReminderToastRequest& request);
// Shows it; a pressed button answers the reminder, a click on the body or a dismissal does
// nothing. A notification that cannot be shown is skipped.
void show_reminder_toast(platform::App& app, const ReminderToastRequest& request);
// The digest notification, without buttons; a failure to show it is ignored.
void show_daily_digest_toast(platform::App& app, const std::string& app_id, const std::string& text);

}  // namespace larkwell
