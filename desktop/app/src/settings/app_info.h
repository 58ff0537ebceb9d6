#pragma once
// `larkwell_app_info`: the snapshot the main window applies, read under one hold of the store lock.

#include <string_view>

#include "base/result.h"
#include "local/storage.h"
#include "platform/invoke.h"
#include "records/app_info.h"

namespace larkwell {

// The settings, the data directory and both lists, in that order; the first failure is the answer.
Result<AppInfo> build_app_info(OpenStorage& storage, std::string_view version);

void larkwell_app_info(platform::InvokeRequest& request);

}  // namespace larkwell
