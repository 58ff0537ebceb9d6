#pragma once
// Time texts: RFC 3339 stamps in UTC and in local time, their parsing and comparison, the user's
// "%Y-%m-%d" dates and "%H:%M" times, and local calendar time in the zone that TZ names.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace larkwell {

// An instant. Microseconds since 1970 reach every year that RFC 3339 can write (0000 to 9999),
// which the system clock's nanoseconds do not.
using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;
// A wall-clock reading in the local zone, not yet tied to an instant.
using LocalTime = std::chrono::local_time<std::chrono::microseconds>;
using Date = std::chrono::year_month_day;

TimePoint to_time_point(WallTime time);  // drops precision below a microsecond

// --- RFC 3339 -------------------------------------------------------------------------------

// The store's own stamps: "2026-03-01T00:00:00.000Z" (UTC, milliseconds, "Z").
std::string format_utc_timestamp(TimePoint time);
std::string format_utc_timestamp(WallTime time);
// `format_utc_timestamp(wall_now())`.
std::string now_timestamp();

// Local time with the zone's offset at that instant: "2026-03-01T08:00:00.000+08:00". The offset
// is "+00:00" (never "Z") in UTC. A historical offset with seconds is cut to whole minutes and the
// clock reading shifted with it, so the text still names the instant exactly.
std::string format_local_timestamp(TimePoint time);
std::string format_local_timestamp(WallTime time);
// `format_local_timestamp(wall_now())`.
std::string local_now_timestamp();

// RFC 3339 date-time: "YYYY-MM-DD" then "T", "t" or one space, "HH:MM:SS", an optional fraction
// of one or more digits (kept to the microsecond), and "Z", "z" or "+HH:MM" / "-HH:MM". Dates and
// times are range-checked (February 30 fails); a leap second :60 counts as the next second's start.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

// An instant together with the UTC offset it was written with (or taken at): the form of RFC 3339
// texts that must be written back with their own offset.
struct OffsetDateTime {
  TimePoint instant;
  int nanos_below_micro = 0;  // digits of a fraction past the sixth, 0 to 999
  std::chrono::minutes offset{0};
};

// As parse_rfc3339, keeping the offset ("Z" is +00:00) and up to nine fraction digits.
std::optional<OffsetDateTime> parse_rfc3339_offset(std::string_view text);
// "2026-03-01T08:00:00+08:00": seconds always, a fraction only when not zero, with 3, 6 or 9
// digits (the fewest that show it all), the offset as sign, hours, colon and minutes (never "Z").
std::string format_rfc3339_offset(const OffsetDateTime& time);
// An offset as RFC 3339 writes it: sign, hours, colon and minutes ("+08:00", "-05:30", "+00:00").
std::string format_utc_offset(std::chrono::minutes offset);
// The instant with the local zone's offset at it, cut to whole minutes.
OffsetDateTime to_local_offset(TimePoint time);

// True when both are absent, or both parse and name the same instant whatever their offsets.
// False when only one is present or either does not parse.
bool same_instant(std::optional<std::string_view> a, std::optional<std::string_view> b);

// The order of two stamps that may come from different places (this machine, the service, a
// backup) and so be written with different offsets: by their instants when both parse, else by
// their bytes. Negative, zero or positive as `a` is earlier, the same or later.
int compare_stamps(std::string_view a, std::string_view b);

// --- Local calendar ------------------------------------------------------------------------
// The local zone is the C library's: it follows TZ (re-read on every call).

// The zone's offset from UTC at that instant (east positive).
std::chrono::seconds local_utc_offset(TimePoint time);
// The same offset in the zone as last read: a batch of conversions (the thousands of dates of a
// backup) reads TZ and the zone's file once, by refresh_local_zone(), and not at every date.
void refresh_local_zone();
std::chrono::seconds local_utc_offset_as_read(TimePoint time);
// The local wall-clock reading of an instant.
LocalTime to_local(TimePoint time);
// The local calendar date of an instant.
Date local_date(TimePoint time);

// strftime of the local reading of `time` ("%Y%m%d-%H%M%S", "%Y-%m-%d %H:%M", "%H:%M"...).
std::string format_local(TimePoint time, const char* pattern);
// strftime of the UTC reading of `time`.
std::string format_utc(TimePoint time, const char* pattern);

enum class LocalTimeKind {
  unique,     // the reading happens once
  ambiguous,  // the clocks were set back over it: it happens twice
  missing,    // the clocks were set forward over it: it never happens
};

struct LocalTimeResolution {
  LocalTimeKind kind;
  TimePoint earliest;  // unset (epoch) when missing
  TimePoint latest;    // equals `earliest` when unique
};

// Every instant at which the local clock shows `local`.
LocalTimeResolution resolve_local_time(LocalTime local);

// The instant of a local reading: the earlier one when it happens twice. A missing reading is
// moved forward one minute at a time, at most `forward_minutes` times, until one exists; none
// when even the last attempt is missing.
std::optional<TimePoint> local_to_instant(LocalTime local, int forward_minutes = 0);

// The first instant of that local day (its 00:00, or the first minute after it that exists when
// the clocks skip midnight).
TimePoint local_midnight(Date day);

// --- Dates and clock times typed by the user ------------------------------------------------

// Exactly "%Y-%m-%d" with a four-digit year and two-digit month and day, and a real date:
// "2025-03-07" parses; "2025-3-7", " 2025-03-07" and "2025-02-30" do not.
std::optional<Date> parse_date(std::string_view text);
std::string format_date(Date date);

// Exactly "HH:MM" (five characters), hours 00 to 23, minutes 00 to 59; the minutes since midnight.
std::optional<std::chrono::minutes> parse_hour_minute(std::string_view text);
std::string format_hour_minute(std::chrono::minutes since_midnight);

}  // namespace larkwell
