#include "json/reader.h"

namespace larkwell::json {

Result<Value> parse_strict(std::string_view text, RepeatedMembers repeated) {
  return json_in::read_whole<Value>(text, [&](json_in::Reader& reader) { return reader.read_any(repeated); });
}

}  // namespace larkwell::json
