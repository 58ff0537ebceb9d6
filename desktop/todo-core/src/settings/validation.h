#pragma once
// The one gate every settings record passes before it is used or stored: 23 rules in a fixed order,
// the first broken one reported as its user message. Nothing is corrected.

#include "base/result.h"
#include "records/app_settings.h"

namespace larkwell {

Status validate_app_settings(const AppSettings& settings);

}  // namespace larkwell
