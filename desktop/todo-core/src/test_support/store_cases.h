#pragma once
// The ids, rules and moments that the store's tests share, each named after the case it stands
// for: a test file takes them from here instead of writing them out again.

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/time.h"
#include "records/repeat.h"

namespace larkwell::test {

// A repeating task, and the id its next occurrence is derived to.
inline constexpr std::string_view kRepeatSource = "123e4567-e89b-42d3-a456-426614174000";
inline constexpr std::string_view kRepeatChild = "6cdceed8-2a0c-82ab-bca0-19d99e2d1588";
// Every day from 1 March 2026, on fixed dates, without an end.
inline constexpr std::string_view kDailyRule =
    R"({"unit":"day","interval":1,"anchor":"2026-03-01","weekdays":[],"monthDay":1,"until":null,"mode":"fixed"})";
// The same rule as a record.
inline RepeatRule daily_rule() {
  RepeatRule rule;
  rule.unit = RepeatUnit::day;
  rule.interval = 1;
  rule.anchor = "2026-03-01";
  rule.month_day = 1;
  return rule;
}
// Noon (UTC) of the day the repeating task falls due, when its completions are made.
inline constexpr std::string_view kRepeatDayNoon = "2026-03-10T12:00:00.000Z";

// The night the clocks in New York go back.
inline constexpr std::string_view kFallBackNight = "2026-11-01T06:30:00.000Z";
// A month before that night: an earlier stamp, which a change made then must keep.
inline constexpr std::string_view kBeforeFallBack = "2026-10-01T00:00:00.000Z";
// Half a second before daylight saving time begins in New York.
inline constexpr std::string_view kSpringForwardEve = "2026-03-08T06:59:59.500Z";

// The test clock's reading of an RFC 3339 text.
inline WallTime wall_at(std::string_view text) { return WallTime(parse_rfc3339(text).value()); }
inline TimePoint instant(std::string_view text) { return parse_rfc3339(text).value(); }
inline std::string s(std::string_view text) { return std::string(text); }

}  // namespace larkwell::test
