#pragma once
// Every change of the settings is one patch merged over the whole record: the patch's members
// replace the record's whole, the result is read back, its labels trimmed and validated. Nothing
// is stored here; a refused patch leaves the caller's record as it was.

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "records/app_settings.h"

namespace larkwell {

// "设置格式不正确" when the patch is not an object, "设置字段或值不正确" when the merged object does
// not read as a record, else the first broken validation rule's message.
Result<AppSettings> apply_settings_patch(const AppSettings& current, const nlohmann::json& patch);

}  // namespace larkwell
