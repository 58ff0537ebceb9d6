#pragma once
// Times of day in the settings ("HH:mm" clock texts) and the quiet-hours test of the reminders.

#include <string_view>

#include "base/time.h"

namespace larkwell {

// Exactly five bytes: two ASCII digits, ':', two ASCII digits; hours 00 to 23, minutes 00 to 59.
// Nothing is trimmed.
bool is_valid_clock_text(std::string_view text);

// Whether the local "%H:%M" of `now` lies in [start, end), the span running past midnight when
// start is after end and covering the whole day when they are equal. Invalid bounds make nothing
// quiet. Clock texts order as times of day when compared byte by byte.
bool within_quiet_hours(std::string_view start, std::string_view end, std::string_view now_hh_mm);
bool within_quiet_hours(std::string_view start, std::string_view end, TimePoint now);

}  // namespace larkwell
