#pragma once
// `larkwell_app_info`: the snapshot the main window applies, read under one hold of the store lock.

#include <string_view>

#include "base/result.h"
#include "local/storage.h"
#include "platform/app.h"
#include "platform/invoke.h"
#include "records/app_info.h"

namespace larkwell {

// The settings, the data directory and both lists, in that order; the first failure is the answer.
Result<AppInfo> build_app_info(OpenStorage& storage, std::string_view version);

void larkwell_app_info(platform::InvokeRequest& request);

// Makes the store's tally of the tasks' labels, which both lists read, on a pool thread while the
// first page loads: made by the first snapshot instead, it held the store for most of a second at
// 100,000 tasks right when the main window asked for its first tasks. A failure is the
// snapshot's to report.
void prepare_app_info(platform::App& app);

}  // namespace larkwell
