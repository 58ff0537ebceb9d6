#pragma once
// What one pass of the reminder scheduler decides, apart from showing anything: when the next pass
// runs, which reminders it announces, whether the quiet hours hold the notifications back, and the
// daily digest with its words. The application carries the plan out.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "records/reminder.h"
#include "sqlite/connection.h"

namespace larkwell {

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

// From `now` until one second past the next minute boundary of the local clock, at least 1 s.
std::chrono::nanoseconds delay_to_next_pass(WallTime now);

// "完成" for the labels "事项" and "科目" (exactly), else "交付".
std::string_view digest_word(std::string_view customer_label);
// "今天有 3 个任务待交付".
std::string digest_text(std::int64_t count, std::string_view word);
// "稍后 2 小时" for whole hours, else "稍后 90 分钟".
std::string snooze_button_label(std::uint16_t minutes);

}  // namespace larkwell
