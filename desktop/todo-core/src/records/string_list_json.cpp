#include "records/string_list_json.h"

#include "json/writer.h"

namespace larkwell {

void serialize_string_list(const std::vector<std::string>& texts, std::string& out) {
  json::Writer w(out);
  w.begin_array();
  for (const std::string& text : texts) w.value(text);
  w.end_array();
}

}  // namespace larkwell

namespace larkwell {

Result<std::vector<std::string>> deserialize_string_list(json_in::Reader& reader) {
  return json_in::read_list<std::string>(reader, [](json_in::Reader& r) { return r.read_string(); });
}

Result<std::vector<std::string>> parse_string_list_json(std::string_view text) {
  return json_in::read_whole<std::vector<std::string>>(text, deserialize_string_list);
}

}  // namespace larkwell
