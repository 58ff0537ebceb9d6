#include "records/smart_arrange_json.h"

namespace larkwell {

std::string_view smart_arrange_source_name(SmartArrangeSource source) {
  return source == SmartArrangeSource::byok ? "byok" : "official";
}

void write_smart_arrange_source_field(SmartArrangeSource source, json::Writer& out) {
  out.key("source").value(smart_arrange_source_name(source));
}

void serialize_smart_arrange_preferences(const SmartArrangePreferences& preferences, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("enabled").value(preferences.enabled);
  write_smart_arrange_source_field(preferences.source, w);
  w.end_object();
}

}  // namespace larkwell

namespace larkwell {

namespace {
constexpr std::string_view source_names[] = {"official", "byok"};
constexpr std::string_view smart_arrange_members[] = {"enabled", "source"};
const json_in::RecordShape smart_arrange_shape{"SmartArrangePreferences", smart_arrange_members, false};
}  // namespace

Result<SmartArrangeSource> deserialize_smart_arrange_source(json_in::Reader& reader) {
  LARKWELL_TRY(std::size_t index, json_in::read_variant(reader, source_names, "SmartArrangeSource"));
  return static_cast<SmartArrangeSource>(index);
}

Result<SmartArrangePreferences> deserialize_smart_arrange_preferences(json_in::Reader& reader) {
  SmartArrangePreferences preferences;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, smart_arrange_shape, [&](std::size_t i) -> Status {
                 if (i == 0) {
                   LARKWELL_TRY(preferences.enabled, reader.read_bool());
                 } else {
                   LARKWELL_TRY(preferences.source, deserialize_smart_arrange_source(reader));
                 }
                 return {};
               }));
  for (std::size_t i : {0u, 1u}) {
    if (!form.has(i)) return json_in::missing_member(reader, smart_arrange_shape, form, i);
  }
  return preferences;
}

Result<SmartArrangePreferences> parse_smart_arrange_preferences_json(std::string_view text) {
  return json_in::read_whole<SmartArrangePreferences>(text, deserialize_smart_arrange_preferences);
}

}  // namespace larkwell
