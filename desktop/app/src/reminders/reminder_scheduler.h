#pragma once
// The reminder scheduler: a thread of its own that wakes one second after every minute boundary,
// has the data core plan the pass (the reminders that fell due, the daily digest, the quiet
// hours), tells the windows, and shows one notification per due reminder (and one for the digest)
// unless the quiet hours are on. A notification's button answers the reminder the way
// `larkwell_handle_reminder` does.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "kit/events.h"
#include "platform/app.h"
#include "store/reminder_pass.h"

namespace larkwell {

// The scheduler's own words for a store lock that a failed holder left broken.
inline constexpr std::string_view kSchedulerStoreBrokenMessage = "提醒未能读取任务";
inline constexpr std::string_view kDigestTitle = "Larkwell 每日提醒";
inline constexpr std::string_view kReminderBodyFallback = "到点了，点开浮球可以看详情";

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

// A local test build's identifier (ending in ".local-test") files reminders under the release one.
std::string reminder_notification_app_id(std::string_view identifier);

// The picture of the program's notifications: the icon theme's `name`, or the file the install
// laid down beside `program` (`<prefix>/bin`) where a look-up of the name may fail. A theme folder
// without an index.theme, as a per-user or /usr/local install's hicolor folder is, is no theme to
// look-ups that keep to the rules (dunst's), and the file's path reaches every server.
std::string notification_icon(const std::filesystem::path& program, const std::string& name);

struct ReminderToastRequest {
  std::string app_id;
  std::string title;          // trimmed
  std::string customer_name;  // trimmed
  std::string instance_id;
  std::uint16_t snooze_minutes = 0;
  std::string icon = {};  // notification_icon's; empty: the app id's name in the theme
};

// The notification of one reminder: title, customer (or the fallback body) and the three buttons.
platform::Notification reminder_notification(const ReminderToastRequest& request);
// Shows it; a pressed button answers the reminder, a click on the body or a dismissal does
// nothing. A notification that cannot be shown is skipped.
void show_reminder_toast(platform::App& app, const ReminderToastRequest& request);
// The digest notification, without buttons; a failure to show it is ignored.
void show_daily_digest_toast(platform::App& app, const std::string& app_id, const std::string& text);

}  // namespace larkwell
