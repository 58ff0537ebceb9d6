#pragma once
// A JSON array of texts: the `attachment_paths` column, the task member `attachmentPaths` and the
// list-valued preferences.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json_in.h"

namespace larkwell {

void serialize_string_list(const std::vector<std::string>& texts, std::string& out);
Result<std::vector<std::string>> deserialize_string_list(json_in::Reader& reader);
// A whole text: one array of strings, then only white space.
Result<std::vector<std::string>> parse_string_list_json(std::string_view text);

}  // namespace larkwell
