#include "store/sync_apply.h"

#include <algorithm>
#include <limits>

#include "base/time.h"
#include "base/uuid.h"
#include "repeat/child_id.h"
#include "store/repeat.h"
#include "store/storage.h"
#include "store/sync.h"
#include "store/sync_base.h"
#include "store/sync_merge.h"

namespace larkwell {
namespace {

bool same_moment(const std::optional<std::string>& a, const std::optional<std::string>& b) {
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
  if (!same_moment(l.start_at, r.start_at) || !same_moment(l.due_at, r.due_at) ||
      !same_moment(l.urgent_at, r.urgent_at) || !same_moment(l.waiting_at, r.waiting_at) ||
      !same_moment(l.archived_at, r.archived_at) || !same_moment(l.deleted_at, r.deleted_at)) {
    return false;
  }
  const std::optional<std::string> remote_reminder =
      r.repeat_completion ? r.repeat_completion->previous_reminder_at : r.reminder_at;
  if (l.reminder_at != remote_reminder && !same_moment(l.reminder_at, remote_reminder)) return false;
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
  Result<std::string> stamp = stamp_above(local, remote, to_time_point(wall_now()));
  if (!stamp.ok()) return fail("重复任务修改时间超出范围，请保留资料后检查");
  return stamp;
}

// A pulled copy that is the row here and its base as they stand, contents and all: this device's own
// push come back, or a copy of what both sides agreed already. Settling it would only write the
// same values again (the repairs fill in what a row of the revision lacks, and it lacks nothing),
// so it is passed over. A copy with repeat data still goes the whole way: the repeat repair may
// make a next instance, and it checks what it keeps.
bool agreed_already_here(const SyncTaskRow& local, const SyncTaskRow& base, const SyncTaskRow& remote,
                         bool steps_taken, bool repeat_taken) {
  if ((remote.repeat && *remote.repeat) || remote.repeat_completion || remote.repeat_source_id) return false;
  if (remote.created_at && !remote.created_at->empty() && !parse_rfc3339(*remote.created_at)) return false;
  return local == remote && base == agreed_families_only(remote, steps_taken, repeat_taken);
}

// Received records are settled a page at a time, each page in one transaction: a run cut short
// leaves every page whole or untouched (the cursor, written last, brings the untouched ones again),
// and a page costs one commit, not one for each row, base and push base it writes.
constexpr std::size_t kSettledTogether = 500;

template <class Each>
Status settle_in_pages(sqlite::Connection& db, std::size_t count, Each&& each) {
  for (std::size_t from = 0; from < count; from += kSettledTogether) {
    const std::size_t to = std::min(count, from + kSettledTogether);
    Status page = in_transaction(
        db,
        [&]() -> Status {
          for (std::size_t i = from; i < to; ++i) LARKWELL_TRY_STATUS(each(i));
          return {};
        },
        TransactionKind::immediate);
    if (!page.ok()) return page;
  }
  return {};
}

}  // namespace

bool remote_task_differs(const SyncTaskRow& local, const SyncTaskRow& received) {
  return local.customer_name != received.customer_name || local.category != received.category ||
         local.title != received.title || local.note != received.note ||
         local.received_at != received.received_at || local.attachment_paths != received.attachment_paths;
}

void drop_handled_tasks(std::vector<SyncTaskRow>& tasks, const std::set<std::string>& ids) {
  std::erase_if(tasks, [&](const SyncTaskRow& task) { return ids.contains(task.id); });
}

Result<SyncMergeOutcome> sync_merge_remote(sqlite::Connection& db, ReceivedSync received,
                                           const std::string& push_time, const std::string& pull_cursor,
                                           const std::string& cursor_scope) {
  // Read before anything of this run is settled (see ReceivedSync::pushed_all).
  bool agreed_before = true;
  if (!received.pushed_all) {
    LARKWELL_TRY(agreed_before, keeps_any_sync_base(db));
  }
  std::set<std::string> held;
  bool body_kept = false;
  std::uint64_t group_tasks = 0;
  SyncMergeOutcome out;

  for (const RepeatConflictGroup& group : received.groups) {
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
    Status settled = in_transaction(
        db,
        [&]() -> Status {
          LARKWELL_TRY_STATUS(apply_remote_task_pair(db, parent, child));
          LARKWELL_TRY_STATUS(write_sync_base(db, *remote));
          return child ? write_sync_base(db, *child) : Status{};
        },
        TransactionKind::immediate);
    if (!settled.ok()) return std::move(settled).error();
  }

  drop_handled_tasks(received.conflicts, held);
  drop_handled_tasks(received.pulled, held);
  drop_handled_tasks(received.accepted, held);

  // What the service took is what it holds now, whatever happened to the row here meanwhile; of a
  // family it did not confirm it holds nothing.
  auto agreed = [&](const SyncTaskRow& copy) {
    return write_sync_base(db, agreed_families_only(copy, received.steps, received.repeat));
  };
  // Taken, but perhaps replaced by a run elsewhere that never saw it: the base it was made on is
  // kept beside it until a later copy is settled over it. This run's pull, made before the push, may
  // have brought back the push before it: this one was made on a revision the service held.
  std::map<std::string, const SyncTaskRow*> pulled_by_id;
  for (const SyncTaskRow& copy : received.pulled) pulled_by_id.emplace(copy.id, &copy);
  Status bases_kept = settle_in_pages(db, received.accepted.size(), [&](std::size_t i) -> Status {
    const SyncTaskRow& pushed = received.accepted[i];
    if (auto found = pulled_by_id.find(pushed.id); found != pulled_by_id.end()) {
      LARKWELL_TRY(std::optional<SyncTaskRow> before, read_sync_base(db, pushed.id));
      if (before && same_revision(*found->second, *before))
        LARKWELL_TRY_STATUS(forget_sync_push_base(db, pushed.id));
    }
    return write_pushed_sync_base(db, agreed_families_only(pushed, received.steps, received.repeat));
  });
  if (!bases_kept.ok()) return std::move(bases_kept).error();

  const TimePoint now = to_time_point(wall_now());
  auto accepted_now = [&](const SyncTaskRow& row) {
    return std::any_of(received.accepted.begin(), received.accepted.end(), [&](const SyncTaskRow& pushed) {
      return pushed.id == row.id && same_revision(pushed, row);
    });
  };
  std::uint64_t applied = 0;
  std::uint64_t copies = 0;
  std::uint64_t agreed_already = 0;
  auto settle = [&](const SyncTaskRow& remote, bool pulled) -> Status {
    LARKWELL_TRY(std::optional<SyncTaskRow> local, read_task_for_sync(db, remote.id));
    LARKWELL_TRY(std::optional<SyncTaskRow> stored_base, read_sync_base(db, remote.id));
    // The base of an earlier row under this id tells nothing of the row made here anew.
    if (local && stored_base && !made_on_base(*local, *stored_base)) stored_base.reset();
    if (pulled && local && stored_base &&
        agreed_already_here(*local, *stored_base, remote, received.steps, received.repeat)) {
      ++agreed_already;
      return {};
    }
    // A reopen from the other side takes back this completion's next instance, which only goes
    // while nobody worked on it here; otherwise the completion stays and the reopen is kept beside.
    auto completion_must_stay = [&]() -> Result<bool> {
      if (local->status != TodoStatus::completed || !local->repeat_completion ||
          remote.status == TodoStatus::completed || remote.deleted_at) {
        return false;
      }
      LARKWELL_TRY(bool withdrawable,
                   repeat_completion_withdrawable(db, local->id, *local->repeat_completion));
      return !withdrawable;
    };
    // A push the service took from this device, then a restore put back a row not made on it or took
    // the row away: the service may since hold a copy that replaced the push unseen. The push is
    // settled against that copy as its own row would have been, and the row here, whose base nobody
    // knows, beside the outcome as any such row (the outcome stands, the row's values in a copy).
    std::optional<TakenPush> behind;
    if (!stored_base) {
      LARKWELL_TRY(behind, read_push_behind_restore(db, remote.id));
    } else if (!local) {
      LARKWELL_TRY(std::optional<SyncTaskRow> push_base, read_sync_push_base(db, remote.id));
      if (push_base) behind = TakenPush{std::move(*push_base), *stored_base};
    }
    if (behind && revision_newer(remote, behind->pushed)) {
      LARKWELL_TRY(PushMerge over, merge_over_push(behind->base, behind->pushed, behind->pushed, remote, now,
                                                   new_uuid_v4(), received.pulled));
      if (over.merged) {
        SyncTaskRow outcome = std::move(over.merged->task);
        if (over.merged->copy) LARKWELL_TRY_STATUS(apply_remote_task(db, *over.merged->copy));
        if (local) {
          LARKWELL_TRY(bool stays, completion_must_stay());
          LARKWELL_TRY(MergedTask beside,
                       merge_changed_task(std::nullopt, *local, outcome, now, new_uuid_v4(), stays));
          outcome = std::move(beside.task);
          if (beside.copy) LARKWELL_TRY_STATUS(apply_remote_task(db, *beside.copy));
        }
        LARKWELL_TRY_STATUS(apply_remote_task(db, outcome));
        // The service lost this device's change for a while: a conflict, though nothing clashed.
        if (pulled) {
          ++copies;
          ++applied;
        }
        out.rewritten = true;
        return agreed(remote);
      }
    }
    if (local && stored_base && revision_newer(remote, *stored_base) && !same_revision(*local, remote)) {
      LARKWELL_TRY(std::optional<SyncTaskRow> push_base, read_sync_push_base(db, remote.id));
      if (push_base) {
        LARKWELL_TRY(bool stays, completion_must_stay());
        LARKWELL_TRY(PushMerge over, merge_over_push(*push_base, *stored_base, *local, remote, now,
                                                     new_uuid_v4(), received.pulled, stays));
        if (over.take_copy) {
          LARKWELL_TRY_STATUS(apply_remote_task(db, remote));
          if (pulled) ++applied;
          return agreed(remote);
        }
        if (over.merged) {
          LARKWELL_TRY_STATUS(apply_remote_task(db, over.merged->task));
          if (over.merged->copy) LARKWELL_TRY_STATUS(apply_remote_task(db, *over.merged->copy));
          // The service lost this device's change for a while: a conflict, though nothing clashed.
          if (pulled) {
            ++copies;
            ++applied;
          }
          out.rewritten = true;
          return agreed(remote);
        }
      }
    }
    const std::optional<SyncTaskRow> base = base_of_copy(stored_base, remote);
    ReceivedCopy decision = classify_received_copy(local, base, remote);
    bool completion_stays = false;
    if (decision == ReceivedCopy::take_remote || decision == ReceivedCopy::both_changed) {
      LARKWELL_TRY(completion_stays, completion_must_stay());
      if (completion_stays) decision = ReceivedCopy::both_changed;
    }
    switch (decision) {
      case ReceivedCopy::new_task:
      case ReceivedCopy::take_remote:
        LARKWELL_TRY_STATUS(apply_remote_task(db, remote));
        if (pulled) ++applied;
        // A copy without a family kept here leaves it in place (the copy does not speak for it):
        // the row goes out again so that the service and the other devices hold it too.
        if (local && remote_lacks_family(*local, remote, received.steps, received.repeat)) {
          LARKWELL_TRY(std::optional<SyncTaskRow> taken, read_task_for_sync(db, remote.id));
          if (taken) {
            LARKWELL_TRY(SyncTaskRow raised, restamped_above(*taken, remote, now));
            LARKWELL_TRY_STATUS(apply_remote_task(db, raised));
            out.rewritten = true;
          }
        }
        break;
      case ReceivedCopy::same: {
        // Only what a row of the same revision lacks is filled in.
        LARKWELL_TRY_STATUS(set_task_created_at(db, remote.id, remote.created_at));
        LARKWELL_TRY_STATUS(apply_synced_steps(db, remote));
        LARKWELL_TRY_STATUS(apply_synced_repeat_completion(db, remote));
        LARKWELL_TRY_STATUS(apply_synced_workflow_state(db, remote));
        if (remote_lacks_family(*local, remote, received.steps, received.repeat)) {
          LARKWELL_TRY(SyncTaskRow raised, restamped_above(*local, remote, now));
          LARKWELL_TRY_STATUS(apply_remote_task(db, raised));
          out.rewritten = true;
        }
        break;
      }
      case ReceivedCopy::keep_local:
        // The local row is to reach the service: it went out with this run, or it is pending still,
        // or it goes out with the next pass under a revision above the service's copy (a change
        // stamped before that copy, on a slower clock here, would be refused at every push).
        if (!accepted_now(*local) &&
            (!revision_newer(*local, remote) || compare_stamps(local->updated_at, push_time) <= 0)) {
          LARKWELL_TRY(SyncTaskRow raised, restamped_above(*local, remote, now));
          LARKWELL_TRY_STATUS(apply_remote_task(db, raised));
          out.rewritten = true;
        }
        return {};
      case ReceivedCopy::both_changed: {
        LARKWELL_TRY(MergedTask merged,
                     merge_changed_task(base, *local, remote, now, new_uuid_v4(), completion_stays));
        LARKWELL_TRY_STATUS(apply_remote_task(db, merged.task));
        if (merged.copy) LARKWELL_TRY_STATUS(apply_remote_task(db, *merged.copy));
        if (pulled && (merged.copy || merged.deletion_undone)) ++copies;
        if (pulled) ++applied;
        out.rewritten = true;
        break;
      }
    }
    return agreed(remote);
  };
  LARKWELL_TRY_STATUS(settle_in_pages(db, received.conflicts.size(),
                                      [&](std::size_t i) { return settle(received.conflicts[i], false); }));
  LARKWELL_TRY_STATUS(settle_in_pages(db, received.pulled.size(),
                                      [&](std::size_t i) { return settle(received.pulled[i], true); }));

  SyncReport& report = out.report;
  report.conflicts = received.conflicts.size() + group_tasks + copies;
  // What came back as this device holds it already (its own pushes, above all) brought nothing.
  report.pulled = received.pulled.size() - agreed_already;
  report.applied_remote = applied;
  report.skipped = received.skipped;
  if (!received.groups.empty()) {
    if (!held.empty())
      report.repeat_warning = std::string(kRepeatHeldWarning);
    else if (body_kept)
      report.repeat_warning = std::string(kRepeatBodyKeptWarning);
    else
      report.repeat_warning = std::string(kRepeatRestoredWarning);
  }
  if (body_kept) out.rewritten = true;

  const std::string& scope = cursor_scope;
  if (!received.pushed_all && agreed_before && held.empty() && !body_kept) {
    LARKWELL_TRY_STATUS(
        write_sync_states(db, {{"sync_pull_cursor", pull_cursor}, {"sync_cursor_scope", scope}}));
  } else if (held.empty() && !body_kept) {
    LARKWELL_TRY_STATUS(write_sync_states(
        db,
        {{"sync_last_push_at", push_time}, {"sync_pull_cursor", pull_cursor}, {"sync_cursor_scope", scope}}));
  } else {
    // Without a last-push time the next push sends every task, the kept local contents with them.
    LARKWELL_TRY_STATUS(set_sync_state(db, "sync_last_push_at", std::nullopt));
    LARKWELL_TRY_STATUS(
        write_sync_states(db, {{"sync_pull_cursor", pull_cursor}, {"sync_cursor_scope", scope}}));
  }
  return out;
}

}  // namespace larkwell
