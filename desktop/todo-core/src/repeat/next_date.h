#pragma once
// When a repeating task's next instance falls. `fixed` rules follow their calendar schedule from
// the anchor; `completion` rules count from the day of completion. None means the schedule has
// ended (the next date would lie after `until`), which is not a failure.

#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/time.h"
#include "records/repeat.h"

namespace larkwell {

inline constexpr std::string_view kRepeatNoNextDate = "无法计算下一次重复日期";
inline constexpr std::string_view kRepeatLocalTimeInvalid = "下一次重复时间在当地时区无效";

// The most days a `fixed` schedule is searched, the first candidate included: a little over 101
// years, enough for the sparsest rule (every 99 years on 29 February).
inline constexpr int kFixedRepeatSearchDays = 36966;
// How far a next due time that the clocks skip is moved forward, in minutes.
inline constexpr int kRepeatGapForwardMinutes = 180;

// The next date after `due_date` and `reference_date` (`fixed`), or counted from `reference_date`
// (`completion`).
Result<std::optional<Date>> next_repeat_date(const RepeatRule& rule, Date due_date, Date reference_date);

// The next due instant: the next date at the local time of day of `due_at`. A reading that the
// clocks pass twice takes the earlier instant; one they skip moves forward a minute at a time.
Result<std::optional<TimePoint>> next_repeat_due(const RepeatRule& rule, TimePoint due_at,
                                                 TimePoint reference);

}  // namespace larkwell
