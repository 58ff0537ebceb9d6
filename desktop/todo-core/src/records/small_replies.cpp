#include "records/small_replies.h"

namespace larkwell {

void write_smart_arrange_preferences(json::Writer& out, const SmartArrangePreferences& preferences) {
  out.begin_object();
  out.key("enabled").value(preferences.enabled);
  out.key("source").value(preferences.source == SmartArrangeSource::byok ? "byok" : "official");
  out.end_object();
}

std::string encode_smart_arrange_status(const SmartArrangeStatus& status) {
  json::Writer out;
  out.begin_object();
  out.key("preferences");
  write_smart_arrange_preferences(out, status.preferences);
  out.key("available").value(status.available);
  out.key("message").value(status.message);
  out.end_object();
  return out.take();
}

std::string encode_float_click_settings(const FloatClickSettings& settings) {
  json::Writer out;
  out.begin_object();
  out.key("intervalMs").value(settings.interval_ms);
  out.key("width").value(settings.width);
  out.key("height").value(settings.height);
  out.end_object();
  return out.take();
}

}  // namespace larkwell
