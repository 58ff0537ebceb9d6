#pragma once
// The pull: the service's task changes read page by page from the stored cursor, every received
// task checked and turned into the store's sync record. Nothing is written here; a task that does
// not convert is counted and left out. The conversion also serves the push's conflict copies.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "official/official_client.h"
#include "official/official_session.h"
#include "records/remote_task.h"
#include "store/sync_task_row.h"

namespace larkwell {

inline constexpr std::int64_t kPullPageLimit = 500;
inline constexpr std::size_t kMostPullPages = 100;

struct SyncPullResult {
  std::vector<SyncTaskRow> tasks;  // in the order received
  std::string cursor;              // empty when the pull never had one
  std::uint64_t skipped = 0;
  // Of those, the tasks that were read and whose values this program refused (the rest could not
  // be read at all: a member of the wrong kind, a task too large for any answer).
  std::uint64_t refused = 0;
  bool steps = true;
  bool repeat = true;
  bool workflow = true;
  bool complete = true;  // false when the page cap stopped it before the service's last page
};

// Pages over the answer cap are asked again with half the `limit`, down to one task; a page of one
// task still over it is asked once more and read past its task, which is counted as skipped, so
// that one oversized task, however large, never stops the rest. Every request counts towards the
// page cap.
ServiceResult<SyncPullResult> sync_pull_pages(const OfficialClient& client,
                                              const std::optional<std::string>& cursor,
                                              const Credentials& credentials);

// The received task as a store record, or the first check that refuses it; a record the store
// would keep but no backup, restore or export could take is refused too.
Result<SyncTaskRow> convert_remote_task(RemoteTask task);
// Without the repeat family confirmed, a task's repeat members are not taken from the service.
RemoteTask drop_unsupported_repeat_members(RemoteTask task, bool repeat_confirmed);

// True when an answer of the service states support of a sync extension: its version 1.
bool confirms_sync_version(const std::optional<std::uint32_t>& version);

}  // namespace larkwell
