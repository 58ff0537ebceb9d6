#include "store/reminder_time.h"

#include <cstdlib>

namespace larkwell {

namespace chr = std::chrono;

OffsetTime local_offset_time(TimePoint instant) {
  return OffsetTime{instant, chr::duration_cast<chr::minutes>(local_utc_offset(instant))};
}

LocalTime offset_reading(const OffsetTime& time) {
  return LocalTime((time.instant + time.offset).time_since_epoch());
}

std::string format_offset_time(const OffsetTime& time) {
  // The reading written as if it were UTC, then its "Z" exchanged for the real offset.
  std::string text = format_utc_timestamp(time.instant + time.offset);
  if (time.offset == chr::minutes(0)) return text;
  text.pop_back();
  long minutes = static_cast<long>(time.offset.count());
  text.push_back(minutes < 0 ? '-' : '+');
  minutes = std::labs(minutes);
  auto two = [&](long v) {
    text.push_back(static_cast<char>('0' + v / 10 % 10));
    text.push_back(static_cast<char>('0' + v % 10));
  };
  two(minutes / 60);
  text.push_back(':');
  two(minutes % 60);
  return text;
}

}  // namespace larkwell
