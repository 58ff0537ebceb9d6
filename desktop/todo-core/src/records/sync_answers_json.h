#pragma once
// Compact JSON of the sync commands' answers: every member written, in declaration order, an
// absent text as null.

#include <string>

#include "records/sync_answers.h"

namespace larkwell {

// {"enabled","pendingPush","lastPushAt"}
std::string encode_sync_status(const SyncStatus& status);
// {"pushed","conflicts","pulled","appliedRemote","skipped","navigationChanged",
//  "navigationWarning","stepsWarning","repeatWarning"}
std::string encode_sync_report(const SyncReport& report);

}  // namespace larkwell
