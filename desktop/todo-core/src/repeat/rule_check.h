#pragma once
// Checks of a repeat rule and of a repeating task's due time. Rule dates are calendar dates in
// their one canonical "%Y-%m-%d" form; a task's due time is seen in the local time zone.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"
#include "records/repeat.h"

namespace larkwell {

inline constexpr std::string_view kRepeatDateInvalid = "重复日期无效";
inline constexpr std::string_view kRepeatDateOutOfRange = "重复日期超出范围";
inline constexpr std::string_view kRepeatIntervalInvalid = "重复间隔应为1至99";
inline constexpr std::string_view kRepeatWeekdaysInvalid = "重复星期无效";
inline constexpr std::string_view kRepeatWeekdaysMissing = "请至少选择一个重复星期";
inline constexpr std::string_view kRepeatMonthDayInvalid = "重复月日期无效";
inline constexpr std::string_view kRepeatUntilBeforeAnchor = "重复截止日期不能早于开始日期";
inline constexpr std::string_view kRepeatDueMissing = "这条重复任务需要交付日期，请使用新版修改重复任务日期";
inline constexpr std::string_view kRepeatDueInvalid = "重复任务交付日期无效";
inline constexpr std::string_view kRepeatUntilBeforeDue = "重复截止日期不能早于当前交付日期";

// Rule dates stay within the years that four digits write: 0000-01-01 to 9999-12-31.
inline constexpr std::chrono::year_month_day kFirstRepeatDate{std::chrono::year{0}, std::chrono::January,
                                                              std::chrono::day{1}};
inline constexpr std::chrono::year_month_day kLastRepeatDate{std::chrono::year{9999}, std::chrono::December,
                                                             std::chrono::day{31}};

// Exactly "%Y-%m-%d": "2025-03-07" is a date, "2025-3-7" and " 2025-03-07" are not.
Result<Date> parse_repeat_date(std::string_view text);

// The date of that month with `day` cut to the month's length (leap years respected).
Result<Date> clamp_month_day(int year, unsigned month, unsigned day);

// The first failing check decides the message.
Status validate_repeat_rule(const RepeatRule& rule);

// A rule on a task (at creation, edit, or from sync): the rule is valid, the task has an RFC 3339
// due time, and that time's local date is not after `until`.
Status check_repeat_due(const RepeatRule& rule, const std::optional<std::string>& due_at);

// check_repeat_due's due time alone, for a rule already found valid.
Status check_due_of_valid_rule(const RepeatRule& rule, const std::optional<std::string>& due_at);

}  // namespace larkwell
