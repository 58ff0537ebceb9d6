#pragma once
// The name sets `hidden_categories` and `hidden_customers`: a JSON array of texts. Repeated names
// collapse into one; the array's order is not kept.

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "records/name_set.h"

namespace larkwell {

// Writes the set in its own (ascending) order.
void serialize_name_set(const NameSet& names, std::string& out);
Result<NameSet> deserialize_name_set(json_in::Reader& reader);
// The stored text: one array of strings, then only white space.
Result<NameSet> parse_name_set_json(std::string_view text);

}  // namespace larkwell
