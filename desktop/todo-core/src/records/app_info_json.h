#pragma once
// The answer of `larkwell_app_info`: compact JSON, all 21 members in their fixed order.

#include <string>

#include "base/result.h"
#include "records/app_info.h"

namespace larkwell {

void serialize_app_info(const AppInfo& info, std::string& out);
// A writer failure would be its message; with these member kinds there is none.
Result<std::string> encode_app_info_response(const AppInfo& info);

}  // namespace larkwell
