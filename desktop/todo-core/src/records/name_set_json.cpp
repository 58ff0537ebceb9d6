#include "records/name_set_json.h"

#include "json/writer.h"

namespace larkwell {

void serialize_name_set(const NameSet& names, std::string& out) {
  json::Writer w(out);
  w.begin_array();
  for (const std::string& name : names) w.value(name);
  w.end_array();
}

Result<NameSet> deserialize_name_set(json_in::Reader& reader) {
  NameSet names;
  LARKWELL_TRY_STATUS(reader.begin_array("a sequence"));
  for (bool first = true;;) {
    LARKWELL_TRY(bool more, reader.next_element(first));
    if (!more) break;
    LARKWELL_TRY(std::string name, reader.read_string());
    names.insert(std::move(name));
  }
  return names;
}

Result<NameSet> parse_name_set_json(std::string_view text) {
  return json_in::read_whole<NameSet>(text, deserialize_name_set);
}

}  // namespace larkwell
