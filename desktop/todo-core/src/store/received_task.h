#pragma once
// The check of a task that arrives from the service before it is stored, as strict as the check of
// a backup's record: a stored row that a backup, a restore or the Markdown export refuses stops
// every one of them from then on.

#include "base/result.h"
#include "store/sync_task_row.h"

namespace larkwell {

// The backup record checks (identifiers, version at least 1, links, fields, steps), every
// attachment id, and every time text as RFC 3339.
Status check_received_task(const SyncTaskRow& task);

}  // namespace larkwell
