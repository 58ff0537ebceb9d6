#pragma once
// The push: the locally changed tasks sent to the service in batches bounded by count and size,
// the service's answer checked task by task, and the tasks it refused handed back as conflicts,
// together with whether every answer confirmed the steps, repeat and workflow protocol families.
// The conflicts of a repeating task are grouped by the task whose series they belong to, and later
// batches leave that series alone.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "official/official_client.h"
#include "official/official_session.h"
#include "records/remote_task.h"
#include "records/task_values.h"
#include "store/sync_apply.h"
#include "store/sync_task_row.h"

namespace larkwell {

inline constexpr std::size_t kPushBatchTasks = 200;
inline constexpr std::size_t kPushBatchBytes = 2'097'152;
inline constexpr std::size_t kPushEnvelopeBytes = 64;
// The largest task that fits alone in a batch.
inline constexpr std::size_t kLargestPushedTask = kPushBatchBytes - kPushEnvelopeBytes - 1;

// One pending task as it is sent: the store's record and its attachments with their names.
struct SyncPushRecord {
  SyncTaskRow task;
  std::vector<AttachmentManifestEntry> manifest;
};

// A refused task: the service's copy, and the repeat series the answer linked it to.
struct PushConflict {
  RemoteTask task;
  std::optional<std::string> parent_id;
  std::vector<RemoteTask> related;
  std::uint64_t related_unreadable = 0;  // tasks of the series the answer held that could not be read
};

struct SyncPushResult {
  std::vector<PushConflict> conflicts;
  std::vector<std::string> accepted;  // the ids the service took
  // Tasks sent alone whose answer still passed the cap (the service's copy of one is too large to
  // read): neither taken nor refused as far as this device can tell, so they stay pending.
  std::vector<std::string> unanswered;
  // Tasks the service refused with a copy that is no task record: they stay as they are here and
  // pending, and are counted as received tasks that could not be read.
  std::vector<std::string> refused_unread;
  // Of the tasks a repeat conflict brought along, those that could not be read.
  std::uint64_t unreadable_related = 0;
  bool steps = true;
  bool repeat = true;
  bool workflow = true;
};

struct PushConflictSet {
  std::vector<SyncTaskRow> plain;
  std::vector<RepeatConflictGroup> groups;  // ascending by parent id
  std::uint64_t skipped = 0;
  std::uint64_t refused = 0;             // of those, the copies read whose values were refused
  std::vector<std::string> unconverted;  // ids of the plain conflicts whose copy did not convert
};

// The task's members as a value; written compactly it is the task's compact form.
json::SortedValue push_task_to_value(const SyncPushRecord& record);
std::size_t compact_push_size(const SyncPushRecord& record);
// The batches (first index, count) for tasks of these compact sizes, or the refusal of a task
// too large for any batch.
Result<std::vector<std::pair<std::size_t, std::size_t>>> plan_push_batches(
    const std::vector<std::size_t>& sizes);

PushedSnapshot pushed_snapshot_of(const std::vector<SyncPushRecord>& records);

ServiceResult<SyncPushResult> sync_push(const OfficialClient& client, std::vector<SyncPushRecord> records,
                                        const Credentials& credentials);
PushConflictSet convert_push_outcome_tasks(std::vector<PushConflict> conflicts, const PushedSnapshot& pushed);

}  // namespace larkwell
