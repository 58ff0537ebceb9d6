#pragma once
// Two small command answers: the smart-arrange status and the floating ball's click settings.

#include <cstdint>
#include <string>

#include "json/writer.h"
#include "records/smart_arrange.h"

namespace larkwell {

struct SmartArrangeStatus {
  SmartArrangePreferences preferences;
  bool available = false;
  std::string message;  // e.g. "智能整理已关闭"

  bool operator==(const SmartArrangeStatus&) const = default;
};

// What tells a click from a double click on the floating ball: the system's double-click time
// and rectangle, the latter in CSS pixels of the ball's viewport.
struct FloatClickSettings {
  std::uint32_t interval_ms = 0;
  double width = 0;
  double height = 0;

  bool operator==(const FloatClickSettings&) const = default;
};

// {"enabled","source"}
void write_smart_arrange_preferences(json::Writer& out, const SmartArrangePreferences& preferences);
// {"preferences":{...},"available","message"}
std::string encode_smart_arrange_status(const SmartArrangeStatus& status);
// {"intervalMs","width","height"}, the sides always with a fraction (4.0).
std::string encode_float_click_settings(const FloatClickSettings& settings);

}  // namespace larkwell
