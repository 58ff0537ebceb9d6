#include "store/sync_merge.h"

#include <algorithm>
#include <bitset>
#include <initializer_list>
#include <limits>
#include <span>

#include "repeat/rule_check.h"
#include "store/received_task.h"

namespace larkwell {

namespace {

using SyncRow = SyncTaskRow;

bool same_text_time(const std::string& a, const std::string& b) { return a == b || same_instant(a, b); }

bool same_time(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return same_text_time(*a, *b);
}

// The fields that change together: what one edit moves, a merge takes from one side as a whole.
enum class GroupKind {
  field,
  status,  // the status, its completion time, step completion, repeat completion and stage state
  steps,
  repeat,  // the rule and the repeat source
  reminder,
  deletion,  // settled on its own: a deletion never hides a change the deleting side did not see
};

struct FieldGroup {
  bool (*same)(const SyncRow&, const SyncRow&);
  void (*take)(SyncRow& into, const SyncRow& from);
  GroupKind kind = GroupKind::field;
};

template <auto Member>
constexpr FieldGroup plain() {
  return {[](const SyncRow& a, const SyncRow& b) { return a.*Member == b.*Member; },
          [](SyncRow& into, const SyncRow& from) { into.*Member = from.*Member; }};
}

template <auto Member>
constexpr FieldGroup time_field() {
  return {[](const SyncRow& a, const SyncRow& b) { return same_time(a.*Member, b.*Member); },
          [](SyncRow& into, const SyncRow& from) { into.*Member = from.*Member; }};
}

// The same stages in the same order. When a stage began is each device's own stamp: two devices
// that moved a task to the same stage agree, whatever their clocks said.
bool same_stages(const std::optional<WorkflowTaskState>& a, const std::optional<WorkflowTaskState>& b) {
  if (!a || !b) return !a && !b;
  if (a->stage_id != b->stage_id || a->history.size() != b->history.size()) return false;
  for (std::size_t i = 0; i < a->history.size(); ++i) {
    if (a->history[i].stage_id != b->history[i].stage_id) return false;
  }
  return true;
}

bool same_status(const SyncRow& a, const SyncRow& b) {
  return a.status == b.status && same_time(a.completed_at, b.completed_at) &&
         a.step_completion == b.step_completion && a.repeat_completion == b.repeat_completion &&
         same_stages(a.workflow, b.workflow);
}

void take_status(SyncRow& into, const SyncRow& from) {
  into.status = from.status;
  into.completed_at = from.completed_at;
  into.step_completion = from.step_completion;
  into.repeat_completion = from.repeat_completion;
  into.workflow = from.workflow;
}

const FieldGroup kGroups[] = {
    plain<&SyncRow::customer_name>(),
    plain<&SyncRow::category>(),
    plain<&SyncRow::title>(),
    plain<&SyncRow::note>(),
    {[](const SyncRow& a, const SyncRow& b) { return same_text_time(a.received_at, b.received_at); },
     [](SyncRow& into, const SyncRow& from) { into.received_at = from.received_at; }},
    time_field<&SyncRow::start_at>(),
    time_field<&SyncRow::due_at>(),
    {[](const SyncRow& a, const SyncRow& b) {
       return same_time(a.reminder_at, b.reminder_at) && a.reminder_revision == b.reminder_revision;
     },
     [](SyncRow& into, const SyncRow& from) {
       into.reminder_at = from.reminder_at;
       into.reminder_revision = from.reminder_revision;
     },
     GroupKind::reminder},
    time_field<&SyncRow::urgent_at>(),
    time_field<&SyncRow::waiting_at>(),
    time_field<&SyncRow::archived_at>(),
    {[](const SyncRow& a, const SyncRow& b) { return same_time(a.deleted_at, b.deleted_at); },
     [](SyncRow& into, const SyncRow& from) { into.deleted_at = from.deleted_at; }, GroupKind::deletion},
    plain<&SyncRow::attachment_paths>(),
    {[](const SyncRow& a, const SyncRow& b) { return a.steps == b.steps; },
     [](SyncRow& into, const SyncRow& from) { into.steps = from.steps; }, GroupKind::steps},
    {same_status, take_status, GroupKind::status},
    {[](const SyncRow& a, const SyncRow& b) {
       return a.repeat == b.repeat && a.repeat_source_id == b.repeat_source_id;
     },
     [](SyncRow& into, const SyncRow& from) {
       into.repeat = from.repeat;
       into.repeat_source_id = from.repeat_source_id;
     },
     GroupKind::repeat},
};

const FieldGroup& repeat_group() {
  return *std::find_if(std::begin(kGroups), std::end(kGroups),
                       [](const FieldGroup& g) { return g.kind == GroupKind::repeat; });
}

// The due date's group: its place in kGroups.
const FieldGroup& due_group() { return kGroups[6]; }

bool has_rule(const SyncRow& row) { return row.repeat && *row.repeat; }

// A step completion stands only where it still explains the status: the task completed by a
// ticked step of its list.
void settle_step_completion(SyncRow& row) {
  const std::optional<StepCompletion>& completion = row.step_completion;
  if (!completion) return;
  const bool supported = row.status == TodoStatus::completed &&
                         completion->previous_status != TodoStatus::completed && row.steps &&
                         std::any_of(row.steps->begin(), row.steps->end(), [&](const TodoStep& step) {
                           return step.id == completion->trigger_step_id && step.completed;
                         });
  if (!supported) row.step_completion.reset();
}

// The two rows say the same in every member both carry (what only one side carries is filled in
// from the other by the guarded writes, not a difference).
bool carried_same(const SyncRow& a, const SyncRow& b) {
  const bool steps = a.steps && b.steps;
  const bool repeat = a.repeat && b.repeat;
  const bool workflow = a.workflow && b.workflow;
  for (const FieldGroup& group : kGroups) {
    if (group.kind == GroupKind::status) {
      if (a.status != b.status || !same_time(a.completed_at, b.completed_at)) return false;
      if (steps && a.step_completion != b.step_completion) return false;
      if (repeat && a.repeat_completion != b.repeat_completion) return false;
      if (workflow && a.workflow != b.workflow) return false;
      continue;
    }
    if (group.kind == GroupKind::repeat && !repeat) continue;
    if (group.kind == GroupKind::steps && !steps) continue;
    if (!group.same(a, b)) return false;
  }
  return true;
}

bool family_unknown(const SyncRow& base, const SyncRow& local, const SyncRow& remote) {
  const bool steps = !base.steps && local.steps && remote.steps && *local.steps != *remote.steps;
  const bool repeat = !base.repeat && local.repeat && remote.repeat &&
                      (local.repeat != remote.repeat || local.repeat_source_id != remote.repeat_source_id);
  return steps || repeat;
}

struct Clash {
  const FieldGroup* group;
  const SyncRow* loser;
};

}  // namespace

std::optional<SyncTaskRow> base_of_copy(const std::optional<SyncTaskRow>& base, const SyncTaskRow& remote) {
  // The base's revision with other contents: the base was this device's push of a revision another
  // device had stamped alike and pushed first, which the service answered as taken.
  if (base && same_revision(remote, *base) && !carried_same(remote, *base)) return std::nullopt;
  if (base && !same_revision(remote, *base) && remote.version <= base->version &&
      revision_newer(remote, *base))
    return std::nullopt;
  return base;
}

SyncTaskRow agreed_families_only(SyncTaskRow base, bool steps_taken, bool repeat_taken) {
  if (!steps_taken) {
    base.steps.reset();
    base.step_completion.reset();
  }
  if (!repeat_taken) {
    base.repeat.reset();
    base.repeat_completion.reset();
    base.repeat_source_id.reset();
  }
  return base;
}

bool same_revision(const SyncTaskRow& a, const SyncTaskRow& b) {
  return a.version == b.version && (a.updated_at == b.updated_at || same_instant(a.updated_at, b.updated_at));
}

bool revision_newer(const SyncTaskRow& a, const SyncTaskRow& b) {
  if (same_revision(a, b)) return false;
  // As the service orders them: a revision it holds refuses every push it takes for older.
  if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
  return a.version > b.version;
}

bool made_on_base(const SyncTaskRow& local, const SyncTaskRow& base) {
  return local.version > base.version || same_revision(local, base);
}

ReceivedCopy classify_received_copy(const std::optional<SyncTaskRow>& local,
                                    const std::optional<SyncTaskRow>& stored_base,
                                    const SyncTaskRow& remote) {
  if (!local) return ReceivedCopy::new_task;
  const std::optional<SyncTaskRow> base =
      stored_base && made_on_base(*local, *stored_base) ? stored_base : std::nullopt;
  // The same revision with other contents: two devices stamped the same moment; both are kept.
  if (same_revision(*local, remote))
    return carried_same(*local, remote) ? ReceivedCopy::same : ReceivedCopy::both_changed;
  if (base && same_revision(remote, *base)) return ReceivedCopy::keep_local;
  if (base && same_revision(*local, *base)) {
    // The service never takes a revision older than the one it holds, so a copy older than the
    // base came from elsewhere (a restored backup, a store synced before bases were kept): the
    // local row stays, and its push settles which is newer.
    if (!revision_newer(remote, *local)) return ReceivedCopy::keep_local;
    // A copy that leaves out the rule kept here, without the date that rule needs, would leave a
    // rule with no date behind (every backup refuses such a task): it is merged instead.
    if (has_rule(*local) && !remote.repeat && !check_repeat_due(**local->repeat, remote.due_at).ok())
      return ReceivedCopy::both_changed;
    // A family the base does not carry (the service took none of it then), set on both sides to
    // different values: nothing tells which side changed it, so both are kept.
    if (family_unknown(*base, *local, remote)) return ReceivedCopy::both_changed;
    return ReceivedCopy::take_remote;
  }
  return ReceivedCopy::both_changed;
}

bool held_from_push(const SyncTaskRow& pending, const std::optional<SyncTaskRow>& base,
                    const SyncTaskRow& pulled) {
  if (same_revision(pending, pulled)) {
    // Two devices that wrote on one revision stamped ahead of both their clocks stamp the next
    // alike: pushed, the service answers the same revision as taken and keeps its own contents.
    return !carried_same(pending, pulled) || (pulled.steps && !pending.steps) ||
           (pulled.repeat && !pending.repeat);
  }
  return !(base && made_on_base(pending, *base) && same_revision(pulled, *base));
}

bool remote_lacks_family(const SyncTaskRow& local, const SyncTaskRow& remote, bool steps_taken,
                         bool repeat_taken) {
  const bool steps = steps_taken && !remote.steps && local.steps && !local.steps->empty();
  const bool repeat = repeat_taken && !remote.repeat && local.repeat &&
                      (*local.repeat || local.repeat_completion || local.repeat_source_id);
  return steps || repeat;
}

namespace {

Result<std::string> stamp_above_each(std::initializer_list<const std::string*> stamps, TimePoint now) {
  TimePoint latest = now;
  for (const std::string* text : stamps) {
    if (std::optional<TimePoint> parsed = parse_rfc3339(*text); parsed && *parsed > latest) latest = *parsed;
  }
  latest = std::chrono::floor<std::chrono::milliseconds>(latest) + std::chrono::milliseconds(1);
  if (latest > std::chrono::sys_days(std::chrono::year(9999) / 12 / 31) + std::chrono::hours(24))
    return fail(std::string(kSyncStampOutOfRangeMessage));
  std::string stamp = format_utc_timestamp(latest);
  // A stamp kept in another offset (a restored backup writes the local one) may sort after this one
  // as text though it is earlier: written in that offset, the new stamp is later by both orders, so
  // that a service comparing the texts takes it as well.
  for (const std::string* text : stamps) {
    std::optional<OffsetDateTime> written = parse_rfc3339_offset(*text);
    if (written && stamp <= *text) stamp = format_rfc3339_offset({latest, 0, written->offset});
  }
  return stamp;
}

}  // namespace

Result<std::string> stamp_above(const SyncTaskRow& a, const SyncTaskRow& b, TimePoint now) {
  return stamp_above_each({&a.updated_at, &b.updated_at}, now);
}

Result<std::string> stamp_after(const std::string& current, TimePoint now) {
  // Now where it is later by both orders, as every other write of this device stamps.
  std::string stamp = format_utc_timestamp(now);
  if (std::optional<TimePoint> parsed = parse_rfc3339(current); parsed && *parsed < now && stamp > current)
    return stamp;
  return stamp_above_each({&current}, now);
}

Result<SyncTaskRow> restamped_above(const SyncTaskRow& local, const SyncTaskRow& remote, TimePoint now) {
  const std::int64_t larger = std::max(local.version, remote.version);
  if (larger == std::numeric_limits<std::int64_t>::max())
    return fail(std::string(kSyncVersionTooLargeMessage));
  SyncTaskRow out = local;
  out.version = larger + 1;
  LARKWELL_TRY(out.updated_at, stamp_above(local, remote, now));
  return out;
}

namespace {

constexpr std::size_t kGroupCount = std::size(kGroups);
using GroupSet = std::bitset<kGroupCount>;

std::size_t index_of(const FieldGroup& group) { return static_cast<std::size_t>(&group - kGroups); }

// The merge against `base`, but for the groups in `doubtful`, whose local value stays while the
// remote one goes into the copy.
Result<MergedTask> merge_from(const std::optional<SyncTaskRow>& base, const GroupSet& doubtful,
                              const SyncTaskRow& local, const SyncTaskRow& remote, TimePoint now,
                              const std::string& copy_id, bool completion_stays) {
  SyncTaskRow merged = remote;
  std::vector<Clash> clashes;
  for (const FieldGroup& group : kGroups) {
    if (group.same(local, remote) || group.kind == GroupKind::deletion) continue;
    // A side that does not carry a family does not speak for it: the other side's stands.
    const bool steps_unspoken = group.kind == GroupKind::steps && (!local.steps || !remote.steps);
    const bool repeat_unspoken = group.kind == GroupKind::repeat && (!local.repeat || !remote.repeat);
    if (steps_unspoken || repeat_unspoken) {
      if (!(steps_unspoken ? remote.steps.has_value() : remote.repeat.has_value())) group.take(merged, local);
      continue;
    }
    const bool local_changed = !base || !group.same(local, *base);
    const bool remote_changed = !base || !group.same(remote, *base);
    if (doubtful[index_of(group)]) {
      group.take(merged, local);
      clashes.push_back({&group, &remote});
      continue;
    }
    if (group.kind == GroupKind::status && completion_stays && local.status == TodoStatus::completed &&
        remote.status != TodoStatus::completed) {
      group.take(merged, local);
      clashes.push_back({&group, &remote});
      continue;
    }
    if (!remote_changed) {
      group.take(merged, local);
      continue;
    }
    if (!local_changed) continue;
    if (group.kind == GroupKind::status) {
      const bool local_done = local.status == TodoStatus::completed;
      const bool remote_done = remote.status == TodoStatus::completed;
      // Two completions are one outcome; a completion is never undone by an edit that did not see it.
      if (local_done && remote_done) continue;
      // Without a base, a completion here may be an old one a restore brought back over a reopen
      // made since elsewhere: the service's status stands and this one goes beside it.
      if (local_done && base) {
        group.take(merged, local);
        clashes.push_back({&group, &remote});
        continue;
      }
    }
    clashes.push_back({&group, &local});
  }
  // A completion link needs the rule that made its next instance.
  if (merged.repeat_completion && !has_rule(merged)) {
    const SyncTaskRow& linked = merged.repeat_completion == local.repeat_completion ? local : remote;
    const SyncTaskRow& other = &linked == &local ? remote : local;
    repeat_group().take(merged, linked);
    std::erase_if(clashes, [](const Clash& clash) { return clash.group->kind == GroupKind::repeat; });
    if (!repeat_group().same(other, linked)) clashes.push_back({&repeat_group(), &other});
  }
  // A rule needs its due date: where one side cleared it, the date that serves the rule stays and
  // the side that cleared it goes into the copy.
  if (has_rule(merged) && !check_repeat_due(**merged.repeat, merged.due_at).ok()) {
    for (const SyncTaskRow* side : {&local, &remote}) {
      if (!check_repeat_due(**merged.repeat, side->due_at).ok()) continue;
      const SyncTaskRow& other = side == &local ? remote : local;
      due_group().take(merged, *side);
      std::erase_if(clashes, [](const Clash& clash) { return clash.group == &due_group(); });
      if (!due_group().same(other, *side)) clashes.push_back({&due_group(), &other});
      break;
    }
  }
  // One side deleted the task, the other kept it. Against the base, the deletion stands only where
  // the side that kept the task changed nothing since; otherwise the task stays live (a conflict)
  // and what the deleting side wrote goes beside it into the bin, so that one deletion never
  // leaves two live tasks. Without a base nothing tells which side changed: the service's copy
  // stands, as for every other field, and this device's values go beside it.
  const SyncRow* deleting = nullptr;  // the side whose values a copy keeps in the bin
  bool deletion_undone = false;
  merged.deleted_at = remote.deleted_at;
  if (local.deleted_at.has_value() != remote.deleted_at.has_value()) {
    const SyncRow* deleted = local.deleted_at ? &local : &remote;
    const SyncRow& keeping = deleted == &local ? remote : local;
    if (!base) {
      if (deleted == &local) deleting = &local;
    } else if (!base->deleted_at) {
      const bool kept_changed =
          std::any_of(std::begin(kGroups), std::end(kGroups), [&](const FieldGroup& group) {
            if (group.kind == GroupKind::deletion) return false;
            // A side that does not carry a family did not change it.
            if (group.kind == GroupKind::steps && (!keeping.steps || !base->steps)) return false;
            if (group.kind == GroupKind::repeat && (!keeping.repeat || !base->repeat)) return false;
            return !group.same(keeping, *base);
          });
      merged.deleted_at = kept_changed ? std::nullopt : deleted->deleted_at;
      if (kept_changed) {
        deleting = deleted;
        deletion_undone = true;
      }
    } else {
      merged.deleted_at.reset();  // the other side brought it back
    }
  }
  settle_step_completion(merged);
  if (local.created_at) merged.created_at = local.created_at;
  const std::int64_t larger = std::max(local.version, remote.version);
  if (larger == std::numeric_limits<std::int64_t>::max())
    return fail(std::string(kSyncVersionTooLargeMessage));
  merged.version = larger + 1;
  LARKWELL_TRY(merged.updated_at, stamp_above(local, remote, now));

  MergedTask out{std::move(merged), std::nullopt, deletion_undone};
  if (!check_received_task(out.task).ok()) {
    // Parts that do not stand together: the other side's copy in place, this device's beside it.
    SyncRow whole = remote;
    whole.version = out.task.version;
    whole.updated_at = out.task.updated_at;
    out.task = std::move(whole);
    clashes.clear();
    for (const FieldGroup& group : kGroups) {
      if (!group.same(local, remote)) clashes.push_back({&group, &local});
    }
  }
  if (clashes.empty()) return out;

  SyncRow copy = out.task;
  bool reminder = false;
  bool repeat = false;
  for (const Clash& clash : clashes) {
    clash.group->take(copy, *clash.loser);
    reminder = reminder || clash.group->kind == GroupKind::reminder;
    repeat = repeat || clash.group->kind == GroupKind::repeat;
  }
  copy.id = copy_id;
  // A copy of a copy is named once.
  if (!copy.title.ends_with(kConflictCopyMark)) copy.title += kConflictCopyMark;
  copy.version = 1;
  copy.updated_at = out.task.updated_at;
  copy.created_at = format_utc_timestamp(now);
  // The copy is seen, never rings twice and starts no series of its own beside the task's; the
  // values of a side that deleted the task go beside it into the bin, as that side left them.
  const bool deleted_side_lost = deleting && std::all_of(clashes.begin(), clashes.end(),
                                                         [&](const Clash& c) { return c.loser == deleting; });
  // A copy of a task that stays deleted stays in the bin with it.
  copy.deleted_at = out.task.deleted_at ? out.task.deleted_at
                    : deleted_side_lost ? deleting->deleted_at
                                        : std::nullopt;
  copy.archived_at.reset();
  if (!reminder) {
    copy.reminder_at.reset();
    copy.reminder_revision = 0;
  }
  if (!repeat) copy.repeat = std::optional<RepeatRule>();
  copy.repeat_completion.reset();
  copy.repeat_source_id.reset();
  if (has_rule(copy) && !check_repeat_due(**copy.repeat, copy.due_at).ok())
    copy.repeat = std::optional<RepeatRule>();
  settle_step_completion(copy);
  if (!check_received_task(copy).ok()) {
    // What the person wrote stays; the state that no longer fits it goes.
    copy.workflow.reset();
    copy.step_completion.reset();
    copy.repeat = std::optional<RepeatRule>();
  }
  out.copy = std::move(copy);
  return out;
}

}  // namespace

Result<MergedTask> merge_changed_task(const std::optional<SyncTaskRow>& base, const SyncTaskRow& local,
                                      const SyncTaskRow& remote, TimePoint now, const std::string& copy_id,
                                      bool completion_stays) {
  return merge_from(base, {}, local, remote, now, copy_id, completion_stays);
}

Result<PushMerge> merge_over_push(const SyncTaskRow& push_base, const SyncTaskRow& pushed,
                                  const SyncTaskRow& local, const SyncTaskRow& remote, TimePoint now,
                                  const std::string& copy_id, std::span<const SyncTaskRow> received,
                                  bool completion_stays) {
  // A merge elsewhere that saw the push and kept the other value put the push's value into a
  // conflict copy, which comes with the merged task: a first revision stamped as that task, as the
  // merge writes them both (a title alone, which a person may write, does not make one).
  auto kept_beside = [&](const FieldGroup& group) {
    return std::any_of(received.begin(), received.end(), [&](const SyncTaskRow& copy) {
      return copy.id != remote.id && copy.version == 1 &&
             same_text_time(copy.updated_at, remote.updated_at) && copy.title.ends_with(kConflictCopyMark) &&
             group.same(copy, pushed);
    });
  };
  // Every write counts the version on: a copy made on the push is above its version.
  const bool may_have_seen = remote.version > pushed.version;
  SyncTaskRow base = pushed;
  GroupSet doubtful;
  bool replaced = false;
  for (const FieldGroup& group : kGroups) {
    // The copy holds what was pushed (made on the push, or alike by chance), or the push left the
    // group as it was: against the push, as any copy.
    if (group.same(remote, pushed) || group.same(pushed, push_base)) continue;
    if (group.same(remote, push_base) && !(may_have_seen && kept_beside(group))) {
      // The value from before the push: left alone by a device that had not seen the push, or set
      // back by one that had. Only the version can tell them apart; where it cannot, the push's
      // value stays and the copy's goes beside it.
      replaced = true;
      group.take(base, push_base);
      if (may_have_seen && group.kind != GroupKind::deletion) doubtful[index_of(group)] = true;
    } else if (!may_have_seen) {
      // A third value, on a copy made beside the push: both changed it.
      replaced = true;
      group.take(base, push_base);
    }
    // A third value on a copy that may be made on the push is taken as a change made after it (a
    // merge there keeps the push's value in a copy of its own).
  }
  if (!replaced) return PushMerge{};
  LARKWELL_TRY(MergedTask merged, merge_from(base, doubtful, local, remote, now, copy_id, completion_stays));
  // Rewritten alike, the task would only go round once more.
  if (!merged.copy && carried_same(merged.task, remote) && merged.task.steps == remote.steps &&
      merged.task.repeat == remote.repeat)
    return PushMerge{std::nullopt, true};
  return PushMerge{std::move(merged), false};
}

}  // namespace larkwell
