#pragma once
// Writing what a sync run brought back into the store, under the store lock, against local rows
// that may have changed while the run was on the network: repeat conflicts settled as a pair or
// held on both sides, then every received copy (the service's copies of refused pushes, pulled
// tasks) settled against the local row and its base as the data core decides (taken, kept, or
// merged with a conflict copy), the bases of what the service took, and at the end the cursor
// rows of the run.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "records/sync_answers.h"
#include "sqlite/connection.h"
#include "store/sync_task_row.h"

namespace larkwell {

inline constexpr std::string_view kRepeatHeldWarning =
    "重复任务的正文或日期、规则、步骤有分歧，已保留双方内容；本机修改仍待同步，请检查相关任务";
inline constexpr std::string_view kRepeatBodyKeptWarning =
    "已保留本机正文并恢复云端重复状态，正文将在下次同步上传";
inline constexpr std::string_view kRepeatRestoredWarning = "重复状态已恢复为云端版本，下一次任务的修改已保留";
inline constexpr std::string_view kRepeatVersionTooLarge = "重复任务版本过大，请保留资料后检查";

// Task id to the (updatedAt, version) it was pushed with.
using PushedSnapshot = std::map<std::string, std::pair<std::string, std::int64_t>>;

struct RepeatConflictGroup {
  std::string parent_id;
  std::map<std::string, SyncTaskRow> tasks;  // the service's copies, by id
  PushedSnapshot pushed;
  bool complete = true;  // false when one of its tasks did not convert
};

// What a run brings to its apply step besides the cursor and the account.
struct ReceivedSync {
  std::vector<SyncTaskRow> conflicts;  // the service's copies of refused pushes, in answer order
  std::vector<SyncTaskRow> pulled;     // in the order received
  std::vector<RepeatConflictGroup> groups;
  std::vector<SyncTaskRow> accepted;  // the records the service took, as they were pushed
  std::uint64_t skipped = 0;
  // False when the pull stopped before the service's last page: nothing was pushed. The last-push
  // time stays where it was, unless this device agreed nothing with any service before this run:
  // then every base it keeps is a copy of this account's, and the next push, of the rows that
  // differ from their bases, sends all this device holds that the service lacks and nothing it
  // just pulled.
  bool pushed_all = true;
  // Whether the whole exchange confirmed the family.
  bool steps = true;
  bool repeat = true;
};

struct SyncMergeOutcome {
  SyncReport report;
  // Local rows were written that the service has yet to take: merged tasks, conflict copies, rows
  // raised above the service's copy.
  bool rewritten = false;
};

// `cursor_scope`: the account the cursor rows belong to, in the pair form the sync scopes keep.
Result<SyncMergeOutcome> sync_merge_remote(sqlite::Connection& db, ReceivedSync received,
                                           const std::string& push_time, const std::string& pull_cursor,
                                           const std::string& cursor_scope);

// The bodies differ: a text member or the attachment list.
bool remote_task_differs(const SyncTaskRow& local, const SyncTaskRow& received);
void drop_handled_tasks(std::vector<SyncTaskRow>& tasks, const std::set<std::string>& ids);

}  // namespace larkwell
