#pragma once
// JSON form of the `smart_arrange` preference; members the record does not have are refused.

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "json/writer.h"
#include "records/smart_arrange.h"

namespace larkwell {

std::string_view smart_arrange_source_name(SmartArrangeSource source);
// Writes the member `"source":"<name>"` into the object being written.
void write_smart_arrange_source_field(SmartArrangeSource source, json::Writer& out);
void serialize_smart_arrange_preferences(const SmartArrangePreferences& preferences, std::string& out);

Result<SmartArrangeSource> deserialize_smart_arrange_source(json_in::Reader& reader);
Result<SmartArrangePreferences> deserialize_smart_arrange_preferences(json_in::Reader& reader);
// The stored text: one value, then only white space.
Result<SmartArrangePreferences> parse_smart_arrange_preferences_json(std::string_view text);

}  // namespace larkwell
