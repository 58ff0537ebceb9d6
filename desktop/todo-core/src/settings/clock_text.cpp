#include "settings/clock_text.h"

#include <string>

namespace larkwell {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_valid_clock_text(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    if (!is_ascii_digit(text[i])) return false;
  }
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  return hour <= 23 && minute <= 59;
}

bool within_quiet_hours(std::string_view start, std::string_view end, std::string_view now) {
  if (!is_valid_clock_text(start) || !is_valid_clock_text(end)) return false;
  if (start == end) return true;
  if (start < end) return start <= now && now < end;
  return now >= start || now < end;
}

bool within_quiet_hours(std::string_view start, std::string_view end, TimePoint now) {
  return within_quiet_hours(start, end, std::string_view(format_local(now, "%H:%M")));
}

}  // namespace larkwell
