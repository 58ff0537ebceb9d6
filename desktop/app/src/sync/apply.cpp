#include "sync/apply.h"

#include <algorithm>
#include <limits>

#include "base/time.h"
#include "repeat/child_id.h"
#include "store/sync.h"
#include "sync/scopes.h"

namespace larkwell {
namespace {

bool same_time(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return same_instant(std::string_view(*a), std::string_view(*b));
}

// A step that the other side's reopened copy no longer counts as ticked.
void untick_trigger(SyncTaskRow& task) {
  if (!task.steps || !task.step_completion) return;
  for (TodoStep& step : *task.steps) {
    if (step.id == task.step_completion->trigger_step_id) step.completed = false;
  }
}

Result<bool> parents_agree(sqlite::Connection& db, const SyncTaskRow& local, const SyncTaskRow& remote) {
  SyncTaskRow l = local;
  SyncTaskRow r = remote;
  if (l.status != TodoStatus::completed) untick_trigger(r);
  if (r.status != TodoStatus::completed) untick_trigger(l);
  const bool no_steps = (!l.steps || l.steps->empty()) && (!r.steps || r.steps->empty());
  if (!no_steps && (!l.steps || !r.steps || *l.steps != *r.steps)) return false;
  if (!same_time(l.start_at, r.start_at) || !same_time(l.due_at, r.due_at) ||
      !same_time(l.urgent_at, r.urgent_at) || !same_time(l.waiting_at, r.waiting_at) ||
      !same_time(l.archived_at, r.archived_at) || !same_time(l.deleted_at, r.deleted_at)) {
    return false;
  }
  const std::optional<std::string> remote_reminder =
      r.repeat_completion ? r.repeat_completion->previous_reminder_at : r.reminder_at;
  if (l.reminder_at != remote_reminder && !same_time(l.reminder_at, remote_reminder)) return false;
  const std::optional<RepeatRule> local_rule = l.repeat ? *l.repeat : std::nullopt;
  const std::optional<RepeatRule> remote_rule = r.repeat ? *r.repeat : std::nullopt;
  if (local_rule != remote_rule || l.repeat_source_id != r.repeat_source_id) return false;
  if (remote_task_differs(l, r) && !revision_newer(l, r)) return false;
  if (r.repeat_completion) {
    LARKWELL_TRY(std::optional<SyncTaskRow> child, read_task_for_sync(db, r.repeat_completion->child_id));
    if (child && child->deleted_at && child->version != r.repeat_completion->child_version + 1) return false;
  }
  if (r.status != TodoStatus::completed && l.repeat_completion) {
    LARKWELL_TRY(std::optional<SyncTaskRow> child, read_task_for_sync(db, l.repeat_completion->child_id));
    if (child && (child->version != l.repeat_completion->child_version || child->deleted_at ||
                  child->status != TodoStatus::pending || child->archived_at || child->repeat_completion)) {
      return false;
    }
  }
  return true;
}

Result<bool> nothing_moved(sqlite::Connection& db, const RepeatConflictGroup& group,
                           const std::set<std::string>& ids) {
  for (const std::string& id : ids) {
    LARKWELL_TRY(std::optional<SyncTaskRow> row, read_task_for_sync(db, id));
    auto pushed = group.pushed.find(id);
    if (!row) {
      if (pushed != group.pushed.end()) return false;
      continue;
    }
    if (pushed != group.pushed.end()) {
      if (row->updated_at != pushed->second.first || row->version != pushed->second.second) return false;
      continue;
    }
    auto received = group.tasks.find(id);
    if (received == group.tasks.end() || compare_stamps(row->updated_at, received->second.updated_at) != 0 ||
        row->version != received->second.version) {
      return false;
    }
  }
  return true;
}

// One millisecond after the latest of now and the parsable stamps of both parents.
Result<std::string> resolved_updated_at(const SyncTaskRow& local, const SyncTaskRow& remote) {
  TimePoint latest = to_time_point(wall_now());
  for (const std::string* text : {&local.updated_at, &remote.updated_at}) {
    if (std::optional<TimePoint> parsed = parse_rfc3339(*text); parsed && *parsed > latest) latest = *parsed;
  }
  latest = std::chrono::floor<std::chrono::milliseconds>(latest) + std::chrono::milliseconds(1);
  if (latest > std::chrono::sys_days(std::chrono::year(9999) / 12 / 31) + std::chrono::hours(24)) {
    return fail("重复任务修改时间超出范围，请保留资料后检查");
  }
  return format_utc_timestamp(latest);
}

}  // namespace

// Later by the instant of updated_at, then by version: the two rows come from this machine and the
// service, whose stamps may carry different offsets.
bool revision_newer(const SyncTaskRow& a, const SyncTaskRow& b) {
  if (const int order = compare_stamps(a.updated_at, b.updated_at); order != 0) return order > 0;
  return a.version > b.version;
}

bool remote_task_differs(const SyncTaskRow& local, const SyncTaskRow& received) {
  return local.customer_name != received.customer_name || local.category != received.category ||
         local.title != received.title || local.note != received.note ||
         local.received_at != received.received_at || local.attachment_paths != received.attachment_paths;
}

void drop_handled_tasks(std::vector<SyncTaskRow>& tasks, const std::set<std::string>& ids) {
  std::erase_if(tasks, [&](const SyncTaskRow& task) { return ids.contains(task.id); });
}

Result<SyncReport> sync_merge_remote(sqlite::Connection& db, std::vector<SyncTaskRow> conflicts,
                                     std::vector<SyncTaskRow> pulled, const std::string& push_time,
                                     const std::string& pull_cursor, const AccountBinding& binding,
                                     std::uint64_t skipped, const std::vector<RepeatConflictGroup>& groups) {
  std::set<std::string> held;
  bool body_kept = false;
  std::uint64_t group_tasks = 0;

  for (const RepeatConflictGroup& group : groups) {
    group_tasks += group.tasks.size();
    LARKWELL_TRY(std::string child_id, derive_repeat_child_id(group.parent_id));
    std::set<std::string> ids{group.parent_id, child_id};
    LARKWELL_TRY(std::optional<SyncTaskRow> local, read_task_for_sync(db, group.parent_id));
    if (local && local->repeat_completion) ids.insert(local->repeat_completion->child_id);
    auto remote_it = group.tasks.find(group.parent_id);
    const SyncTaskRow* remote = remote_it == group.tasks.end() ? nullptr : &remote_it->second;
    bool ok = group.complete && remote;
    if (ok && local) {
      LARKWELL_TRY(ok, parents_agree(db, *local, *remote));
    }
    if (ok) {
      LARKWELL_TRY(ok, nothing_moved(db, group, ids));
    }
    if (!ok) {
      held.insert(ids.begin(), ids.end());
      continue;
    }
    SyncTaskRow parent = *remote;
    if (local && remote_task_differs(*local, *remote)) {
      const std::int64_t larger = std::max(local->version, remote->version);
      if (larger == std::numeric_limits<std::int64_t>::max())
        return fail(std::string(kRepeatVersionTooLarge));
      parent.customer_name = local->customer_name;
      parent.category = local->category;
      parent.title = local->title;
      parent.note = local->note;
      parent.attachment_paths = local->attachment_paths;
      parent.received_at = local->received_at;
      parent.version = larger + 1;
      LARKWELL_TRY(parent.updated_at, resolved_updated_at(*local, *remote));
      body_kept = true;
    }
    std::optional<SyncTaskRow> child;
    if (auto found = group.tasks.find(child_id); found != group.tasks.end()) child = found->second;
    LARKWELL_TRY_STATUS(apply_remote_task_pair(db, parent, child));
  }

  drop_handled_tasks(conflicts, held);
  drop_handled_tasks(pulled, held);

  for (const SyncTaskRow& task : conflicts) {
    LARKWELL_TRY(std::optional<SyncTaskRow> local, read_task_for_sync(db, task.id));
    // The service's copy of a refused push wins a tie.
    if (!local || !revision_newer(*local, task)) LARKWELL_TRY_STATUS(apply_remote_task(db, task));
  }

  std::uint64_t applied = 0;
  for (const SyncTaskRow& task : pulled) {
    LARKWELL_TRY(std::optional<SyncTaskRow> local, read_task_for_sync(db, task.id));
    if (!local || revision_newer(task, *local)) {
      LARKWELL_TRY_STATUS(apply_remote_task(db, task));
      ++applied;
      continue;
    }
    // The local row is as new or newer: only what a row of the same revision lacks is filled in.
    LARKWELL_TRY_STATUS(set_task_created_at(db, task.id, task.created_at));
    LARKWELL_TRY_STATUS(apply_synced_steps(db, task));
    LARKWELL_TRY_STATUS(apply_synced_repeat_completion(db, task));
    LARKWELL_TRY_STATUS(apply_synced_workflow_state(db, task));
  }

  SyncReport report;
  report.conflicts = conflicts.size() + group_tasks;
  report.pulled = pulled.size();
  report.applied_remote = applied;
  report.skipped = skipped;
  if (!groups.empty()) {
    if (!held.empty())
      report.repeat_warning = std::string(kRepeatHeldWarning);
    else if (body_kept)
      report.repeat_warning = std::string(kRepeatBodyKeptWarning);
    else
      report.repeat_warning = std::string(kRepeatRestoredWarning);
  }

  const std::string scope = encode_sync_scope_pair(binding);
  if (held.empty() && !body_kept) {
    LARKWELL_TRY_STATUS(write_sync_states(
        db,
        {{"sync_last_push_at", push_time}, {"sync_pull_cursor", pull_cursor}, {"sync_cursor_scope", scope}}));
  } else {
    // Without a last-push time the next push sends every task, the kept local contents with them.
    LARKWELL_TRY_STATUS(set_sync_state(db, "sync_last_push_at", std::nullopt));
    LARKWELL_TRY_STATUS(
        write_sync_states(db, {{"sync_pull_cursor", pull_cursor}, {"sync_cursor_scope", scope}}));
  }
  return report;
}

}  // namespace larkwell
