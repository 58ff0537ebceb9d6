#pragma once
// The official service's answers to the task sync (`sync/pull`, `sync/push`) and to the upload of
// the navigation settings (`sync/navigation`).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/navigation.h"
#include "records/remote_task.h"

namespace larkwell {

struct PullPage {
  std::optional<std::uint32_t> workflow_sync_version;
  std::optional<std::uint32_t> repeat_sync_version;
  std::optional<std::uint32_t> steps_sync_version;
  std::vector<RemoteTask> tasks;
  // Tasks of the page that are no RemoteTask (a member of the wrong kind, a missing one): left
  // out and counted, so that one bad record never makes the page, and the sync, unreadable.
  std::uint64_t unreadable_tasks = 0;
  std::optional<std::string> next_cursor;  // an empty text is a cursor
  bool has_more = false;

  bool operator==(const PullPage&) const = default;
};

// What the service did with one pushed task. `outcome` is any text here; the sync acts on
// "accepted" and "conflict".
struct PushOutcomeItem {
  std::string id;
  std::string outcome;
  std::optional<RemoteTask> task;
  std::optional<std::string> repeat_conflict_parent_id;
  std::vector<RemoteTask> repeat_related_tasks;
  // A `task`, or tasks of `repeatRelatedTasks`, that are no RemoteTask: left out and counted, so
  // that one bad record never makes the answer, and the push, unreadable.
  bool task_unreadable = false;
  std::uint64_t unreadable_related = 0;

  bool operator==(const PushOutcomeItem&) const = default;
};

struct PushPage {
  std::optional<std::uint32_t> workflow_sync_version;
  std::optional<std::uint32_t> repeat_sync_version;
  std::optional<std::uint32_t> steps_sync_version;
  std::vector<PushOutcomeItem> results;

  bool operator==(const PushPage&) const = default;
};

// The answer of uploading the navigation settings.
struct PushResult {
  std::string outcome;
  Snapshot navigation;

  bool operator==(const PushResult&) const = default;
};

}  // namespace larkwell
