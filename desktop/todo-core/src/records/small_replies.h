#pragma once
// Two small command answers: the smart-arrange status and the floating ball's click settings.

#include <string>

#include "json/writer.h"
#include "records/float_click_settings.h"
#include "records/smart_arrange.h"
#include "records/smart_arrange_status.h"

namespace larkwell {

// {"enabled","source"}
void write_smart_arrange_preferences(json::Writer& out, const SmartArrangePreferences& preferences);
// {"preferences":{...},"available","message"}
std::string encode_smart_arrange_status(const SmartArrangeStatus& status);
// {"intervalMs","width","height"}, the sides always with a fraction (4.0).
std::string encode_float_click_settings(const FloatClickSettings& settings);

}  // namespace larkwell
