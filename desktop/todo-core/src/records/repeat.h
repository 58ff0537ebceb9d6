#pragma once
// How a repeating task plans its next instance, and the link that completing an instance leaves.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace larkwell {

enum class RepeatUnit { day, week, month, year };
enum class RepeatMode { fixed, completion };

// The readers check only shape and integer widths; what the values mean is the task store's check.
struct RepeatRule {
  RepeatUnit unit = RepeatUnit::day;
  std::uint16_t interval = 1;
  std::string anchor;                  // a "%Y-%m-%d" date for the store
  std::vector<std::uint8_t> weekdays;  // in list order
  // Any JSON value, kept as read and written back unchanged (the store accepts 1..31 or "last").
  json::Value month_day;
  std::optional<std::string> until;
  RepeatMode mode = RepeatMode::fixed;

  bool operator==(const RepeatRule&) const = default;
};

struct RepeatCompletion {
  std::string child_id;
  std::int64_t child_version = 0;
  std::optional<std::string> previous_reminder_at;

  bool operator==(const RepeatCompletion&) const = default;
};

}  // namespace larkwell
