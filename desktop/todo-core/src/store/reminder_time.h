#pragma once
// The current time as the reminder rows write it: an instant together with the local zone's UTC
// offset at that instant. Delivery, answers and the daily digest all read the day, the time of day
// and the written offset from this one offset, so a pass never mixes two.

#include <chrono>
#include <string>

#include "base/time.h"

namespace larkwell {

struct OffsetTime {
  TimePoint instant;
  std::chrono::minutes offset{0};  // east of UTC positive

  bool operator==(const OffsetTime&) const = default;
};

// The instant with the local zone's offset then, cut to whole minutes.
OffsetTime local_offset_time(TimePoint instant);

// RFC 3339 with three fraction digits and the offset: "2026-03-01T09:10:05.123+08:00"; "Z" when the
// offset is zero.
std::string format_offset_time(const OffsetTime& time);

// The wall-clock reading at the time's own offset.
LocalTime offset_reading(const OffsetTime& time);

}  // namespace larkwell
