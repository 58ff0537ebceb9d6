#pragma once
// How sync settles one task that the service and this device both hold. Each device keeps the
// record it last agreed with the service, its base (store/sync_base.h): a side whose revision
// differs from the base has changed since. A copy that only the other side changed is taken, one
// that only this device changed is kept, and one changed on both sides is merged field by field
// against the base: a field only one side changed takes that side's value, a field both changed
// to different values takes the other side's (the one that reached the service first), except
// that a completion always stays, and the values that lost go into a conflict copy, a task of its
// own the person can see. The merged task gets a revision above both, so that every device and the
// service take it. No database here: the sync run reads the rows and writes what this decides.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "store/sync_task_row.h"

namespace larkwell {

// Appended to the title of a conflict copy.
inline constexpr std::string_view kConflictCopyMark = "（冲突副本）";
inline constexpr std::string_view kSyncVersionTooLargeMessage = "任务版本过大，请保留资料后检查";
inline constexpr std::string_view kSyncStampOutOfRangeMessage = "任务修改时间超出范围，请保留资料后检查";

// A pull answer is capped at 1 MiB; a task whose compact form is larger than this could not come
// back in one (the rest is room for the page's own members).
inline constexpr std::size_t kLargestSyncedTask = 1'048'576 - 4'096;
// Whether a task of this compact size may be pushed: what no pull could read back stays local.
inline bool fits_pull_page(std::size_t compact_size) { return compact_size <= kLargestSyncedTask; }

// The same version and the same updatedAt (the same text, or the same instant written in another
// offset: a restore writes the instants it brings back anew).
bool same_revision(const SyncTaskRow& a, const SyncTaskRow& b);
// Newer as the service orders revisions: updatedAt as text, then version; never the same revision.
bool revision_newer(const SyncTaskRow& a, const SyncTaskRow& b);

// Whether `local` was made on `base`: it is that revision, or a later write on it (every write
// counts the version on). A row made here anew under the id of an earlier one (a repeating task's
// next instance, made again after a restore took away the first, which others worked on since) is
// not: that base tells nothing of it, and taken for it, it would make the others' work look seen.
bool made_on_base(const SyncTaskRow& local, const SyncTaskRow& base);

enum class ReceivedCopy {
  new_task,      // no local row
  same,          // the local row has that revision already
  take_remote,   // only the other side changed since the base
  keep_local,    // only this device changed since the base
  both_changed,  // both changed since the base, or there is no base to tell
};

// The base a received copy was made on, as far as this device can tell. Every write counts a
// task's version on, so a copy newer than the base whose version is not above the base's was not
// made on it but beside it, by a device that had not seen it (its run pulled before this device's
// push reached the service, and pushed after, over it): against such a copy the base tells
// nothing, and none stands in for it. Nor does a base of the copy's revision with other contents.
std::optional<SyncTaskRow> base_of_copy(const std::optional<SyncTaskRow>& base, const SyncTaskRow& remote);

// The base as the service took it: without the members of a family the exchange did not confirm
// (the service kept none of them), so that a later merge does not take them for agreed.
SyncTaskRow agreed_families_only(SyncTaskRow base, bool steps_taken, bool repeat_taken);

// What to do with a copy received from the service, against the local row and the base it was
// made on (either may be absent; see base_of_copy). A stored base the row was not made on counts as
// none.
ReceivedCopy classify_received_copy(const std::optional<SyncTaskRow>& local,
                                    const std::optional<SyncTaskRow>& stored_base, const SyncTaskRow& remote);

// A pending task the pull brought a copy of waits for the apply step instead of being pushed: when
// that copy changed since the base (a push would overwrite work this device has not seen), or is
// the same revision with other contents (the service would take the push for the revision it has)
// or with a protocol family the local row lacks (pushed, it would empty it there); and when the
// pending row was not made on its base (it would replace what the base holds unseen).
bool held_from_push(const SyncTaskRow& pending, const std::optional<SyncTaskRow>& base,
                    const SyncTaskRow& pulled);

// The service's copy lacks the steps or the repeat data of the local row while the service takes
// that family: the row must go to the service again.
bool remote_lacks_family(const SyncTaskRow& local, const SyncTaskRow& remote, bool steps_taken,
                         bool repeat_taken);

// The updatedAt of a revision above both: one millisecond after the latest of `now` and the two
// stamps (those that parse), in UTC with three fraction digits.
Result<std::string> stamp_above(const SyncTaskRow& a, const SyncTaskRow& b, TimePoint now);
// A row's next revision: `now`, or one millisecond after `current` where that is not earlier
// (a clock ahead of this one wrote it).
Result<std::string> stamp_after(const std::string& current, TimePoint now);
// `local` unchanged but for a revision above `remote`'s, so that the service takes it.
Result<SyncTaskRow> restamped_above(const SyncTaskRow& local, const SyncTaskRow& remote, TimePoint now);

struct MergedTask {
  SyncTaskRow task;
  // The values that lost a clash, on top of the merged task, as a task of its own (live, or in the
  // bin when they are those of the side that deleted the task).
  std::optional<SyncTaskRow> copy;
  // One side deleted the task while the other changed it: the task stays live, a conflict.
  bool deletion_undone = false;
};

// Both sides' changes since `base` (none: every field that differs counts as changed on both),
// in a revision above both; a conflict copy under `copy_id` when a field clashed. With
// `completion_stays` a local completion stays even where only the other side moved the status:
// the reopen there did not see the work done since on the next instance here.
Result<MergedTask> merge_changed_task(const std::optional<SyncTaskRow>& base, const SyncTaskRow& local,
                                      const SyncTaskRow& remote, TimePoint now, const std::string& copy_id,
                                      bool completion_stays = false);

struct PushMerge {
  // None: the copy holds every value the push changed, as one made on it would, and is settled
  // against the push like any other; or, with `take_copy`, it holds all this device has (a merge
  // elsewhere kept it already) and is taken as it is.
  std::optional<MergedTask> merged;
  bool take_copy = false;
};

// A copy received after this device's push was taken, newer than it, against the base that push was
// made on (`push_base`). The service may have taken the copy over the push
// from a device that never saw it: where the copy does not hold what the push changed, it is merged
// from the push's base, this device's side being the push and whatever changed here since. What
// only the push changed stays, what only the copy changed comes from it, what both changed goes as
// any merge's clashes go. Every write counts the version on, so a copy not above the push's version
// was made beside it; above it, it may have been made on it: a value the copy holds from before the
// push may then have been set back there (the push's value stays, the copy's goes into the conflict
// copy), and a third value is taken as a change made after the push.
// `received`: the other copies that came with it, among them the conflict copies a merge there
// made; a value from before the push on a copy that may be made on it, whose push's value such a
// conflict copy holds, was set back there by a merge that saw the push.
Result<PushMerge> merge_over_push(const SyncTaskRow& push_base, const SyncTaskRow& pushed,
                                  const SyncTaskRow& local, const SyncTaskRow& remote, TimePoint now,
                                  const std::string& copy_id, std::span<const SyncTaskRow> received = {},
                                  bool completion_stays = false);

}  // namespace larkwell
