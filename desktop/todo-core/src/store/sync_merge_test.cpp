#include "store/sync_merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>

#include "repeat/child_id.h"
#include "store/received_task.h"

namespace larkwell {
namespace {

constexpr const char* kId = "00000000-0000-4000-8000-000000000a01";
constexpr const char* kCopyId = "00000000-0000-4000-8000-000000000c01";

SyncTaskRow task(const std::string& updated, std::int64_t version) {
  SyncTaskRow r;
  r.id = kId;
  r.customer_name = "客户";
  r.title = "合同";
  r.received_at = "2026-03-01T09:00:00+08:00";
  r.created_at = "2026-03-01T01:00:00.000Z";
  r.updated_at = updated;
  r.version = version;
  r.steps = std::vector<TodoStep>{};
  r.repeat = std::optional<RepeatRule>();
  return r;
}

const SyncTaskRow kBase = task("2026-03-01T00:00:00.000Z", 2);
const TimePoint kNow = *parse_rfc3339("2026-03-04T00:00:00Z");

// A change made on one side: a later revision with `edit` applied.
SyncTaskRow changed(const std::string& updated, const std::function<void(SyncTaskRow&)>& edit) {
  SyncTaskRow r = kBase;
  r.updated_at = updated;
  r.version = kBase.version + 1;
  edit(r);
  return r;
}

void complete(SyncTaskRow& r) {
  r.status = TodoStatus::completed;
  r.completed_at = "2026-03-02T08:00:00.000Z";
}

// The base with a daily rule and the due date it needs.
SyncTaskRow repeating_base() {
  RepeatRule daily;
  daily.anchor = "2026-03-01";
  daily.month_day = 1;
  SyncTaskRow base = kBase;
  base.repeat = std::optional<RepeatRule>(daily);
  base.due_at = "2026-03-01T18:00:00+08:00";
  return base;
}

TEST(SyncMerge, WhatAReceivedCopyCallsFor) {
  const SyncTaskRow local_edit = changed("2026-03-03T00:00:00.000Z", [](SyncTaskRow& r) { r.note = "本机"; });
  const SyncTaskRow remote_edit =
      changed("2026-03-02T00:00:00.000Z", [](SyncTaskRow& r) { r.title = "云端"; });
  SyncTaskRow restored_older = kBase;  // a base from a restore, newer than the service's copy
  SyncTaskRow service_older = task("2026-02-20T00:00:00.000Z", 1);
  SyncTaskRow same_moment = local_edit;
  same_moment.note = "另一台同一刻";
  // A copy from a device that never had the rule kept here.
  const SyncTaskRow repeating = repeating_base();
  SyncTaskRow without_rule = repeating;
  without_rule.updated_at = "2026-03-02T00:00:00.000Z";
  without_rule.version = repeating.version + 1;
  without_rule.repeat.reset();
  without_rule.deleted_at = "2026-03-02T00:00:00.000Z";
  SyncTaskRow without_rule_or_date = without_rule;
  without_rule_or_date.due_at.reset();
  struct Case {
    const char* name;
    std::optional<SyncTaskRow> local, base;
    SyncTaskRow remote;
    ReceivedCopy expected;
  };
  const Case cases[] = {
      {"no local row", std::nullopt, std::nullopt, remote_edit, ReceivedCopy::new_task},
      {"the same revision", kBase, kBase, kBase, ReceivedCopy::same},
      {"the same revision written with another offset", kBase, std::nullopt,
       [] {
         SyncTaskRow r = kBase;
         r.updated_at = "2026-03-01T08:00:00.000+08:00";
         return r;
       }(),
       ReceivedCopy::same},
      {"the same revision with other contents", local_edit, kBase, same_moment, ReceivedCopy::both_changed},
      {"only the service changed", kBase, kBase, remote_edit, ReceivedCopy::take_remote},
      {"only this device changed", local_edit, kBase, kBase, ReceivedCopy::keep_local},
      {"both changed", local_edit, kBase, remote_edit, ReceivedCopy::both_changed},
      {"no base to tell", local_edit, std::nullopt, remote_edit, ReceivedCopy::both_changed},
      {"a copy older than an unchanged restored row", restored_older, restored_older, service_older,
       ReceivedCopy::keep_local},
      {"only the service changed, without the rule kept here", repeating, repeating, without_rule,
       ReceivedCopy::take_remote},
      {"only the service changed, without the rule kept here or its date", repeating, repeating,
       without_rule_or_date, ReceivedCopy::both_changed},
      {"a row made anew under the id, below the base's version", service_older, kBase, kBase,
       ReceivedCopy::both_changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_received_copy(c.local, c.base, c.remote), c.expected);
  }
}

TEST(SyncMerge, WhatWaitsInsteadOfBeingPushed) {
  const SyncTaskRow pending = changed("2026-03-03T00:00:00.000Z", [](SyncTaskRow& r) { r.note = "本机"; });
  SyncTaskRow with_steps = pending;
  with_steps.steps = std::vector<TodoStep>{{"s1", "装系统", false}};
  SyncTaskRow without_steps = pending;
  without_steps.steps.reset();
  struct Case {
    const char* name;
    SyncTaskRow pending;
    std::optional<SyncTaskRow> base;
    SyncTaskRow pulled;
    bool held;
  };
  const Case cases[] = {
      {"the service still holds the base", pending, kBase, kBase, false},
      {"the pull brought this revision back", pending, kBase, pending, false},
      {"the service's copy changed since the base", pending, kBase,
       changed("2026-03-02T00:00:00.000Z", [](SyncTaskRow& r) { r.title = "云端"; }), true},
      {"no base: any other copy", pending, std::nullopt, kBase, true},
      {"the same revision with steps the row does not carry", without_steps, kBase, with_steps, true},
      {"the same revision with other contents, stamped alike on another device", pending, kBase,
       changed(pending.updated_at, [](SyncTaskRow& r) { r.title = "云端同刻"; }), true},
      {"a row made anew under the id, not on the base the service still holds",
       task("2026-03-03T00:00:00.000Z", 1), kBase, kBase, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(held_from_push(c.pending, c.base, c.pulled), c.held);
  }
}

TEST(SyncMerge, AFamilyTheServiceLacksSendsTheRowAgain) {
  SyncTaskRow local = kBase;
  local.steps = std::vector<TodoStep>{{"s1", "装系统", false}};
  SyncTaskRow remote = kBase;
  remote.steps.reset();
  EXPECT_TRUE(remote_lacks_family(local, remote, true, true));
  EXPECT_FALSE(remote_lacks_family(local, remote, false, true))
      << "not while the service does not take steps";
  local.steps = std::vector<TodoStep>{};
  EXPECT_FALSE(remote_lacks_family(local, remote, true, true)) << "an empty list has nothing to send";

  RepeatRule rule;
  rule.anchor = "2026-03-01";
  rule.month_day = 1;
  local.repeat = std::optional<RepeatRule>(rule);
  remote.repeat.reset();
  EXPECT_TRUE(remote_lacks_family(local, remote, true, true));
  local.repeat = std::optional<RepeatRule>();
  EXPECT_FALSE(remote_lacks_family(local, remote, true, true)) << "no rule to send";
}

TEST(SyncMerge, FieldsChangedOnEitherSideAreMergedExactly) {
  struct Case {
    const char* name;
    std::function<void(SyncTaskRow&)> local, remote;
    std::function<void(const SyncTaskRow&)> check;
  };
  const Case cases[] = {
      {"a note here and a title there", [](SyncTaskRow& r) { r.note = "本机备注"; },
       [](SyncTaskRow& r) { r.title = "云端标题"; },
       [](const SyncTaskRow& m) {
         EXPECT_EQ(m.note, "本机备注");
         EXPECT_EQ(m.title, "云端标题");
       }},
      {"a completion here and a note there", complete, [](SyncTaskRow& r) { r.note = "加急"; },
       [](const SyncTaskRow& m) {
         EXPECT_EQ(m.status, TodoStatus::completed);
         EXPECT_EQ(m.note, "加急");
       }},
      {"steps here and a due time there",
       [](SyncTaskRow& r) {
         r.steps = std::vector<TodoStep>{{"s1", "装系统", true}};
       },
       [](SyncTaskRow& r) { r.due_at = "2026-03-09T18:00:00+08:00"; },
       [](const SyncTaskRow& m) {
         ASSERT_TRUE(m.steps);
         EXPECT_EQ(m.steps->size(), 1u);
         EXPECT_EQ(m.due_at, "2026-03-09T18:00:00+08:00");
       }},
      {"a deletion there and a note here", [](SyncTaskRow& r) { r.note = "留着"; },
       [](SyncTaskRow& r) { r.deleted_at = "2026-03-02T00:00:00.000Z"; },
       [](const SyncTaskRow& m) {
         EXPECT_FALSE(m.deleted_at) << "a change the deleting side never saw keeps the task live";
         EXPECT_EQ(m.note, "留着");
       }},
      {"the same due time written with another offset is no clash",
       [](SyncTaskRow& r) { r.due_at = "2026-03-09T10:00:00Z"; },
       [](SyncTaskRow& r) { r.due_at = "2026-03-09T18:00:00+08:00"; },
       [](const SyncTaskRow& m) { EXPECT_EQ(m.due_at, "2026-03-09T18:00:00+08:00"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyncTaskRow local = changed("2026-03-03T00:00:00.000Z", c.local);
    const SyncTaskRow remote = changed("2026-03-02T00:00:00.000Z", c.remote);
    Result<MergedTask> merged = merge_changed_task(kBase, local, remote, kNow, kCopyId);
    ASSERT_TRUE(merged.ok()) << merged.message();
    c.check(merged->task);
    EXPECT_FALSE(merged->copy) << "nothing clashed";
    EXPECT_EQ(merged->task.version, 4) << "one above both";
    EXPECT_EQ(merged->task.updated_at, "2026-03-04T00:00:00.001Z") << "after now and both stamps";
    EXPECT_EQ(merged->task.id, kId);
    EXPECT_TRUE(check_received_task(merged->task).ok());
  }
}

TEST(SyncMerge, AClashKeepsTheOtherSideInPlaceAndThisOneAsACopy) {
  SyncTaskRow local = changed("2026-03-03T00:00:00.000Z", [](SyncTaskRow& r) {
    r.title = "本机标题";
    r.note = "本机备注";
    r.reminder_at = "2026-03-05T09:00:00+08:00";
    r.reminder_revision = 1;
  });
  SyncTaskRow remote = changed("2026-03-02T00:00:00.000Z", [](SyncTaskRow& r) { r.title = "云端标题"; });
  Result<MergedTask> merged = merge_changed_task(kBase, local, remote, kNow, kCopyId);
  ASSERT_TRUE(merged.ok()) << merged.message();
  EXPECT_EQ(merged->task.title, "云端标题") << "the one that reached the service first";
  EXPECT_EQ(merged->task.note, "本机备注") << "a field only this side changed";
  EXPECT_EQ(merged->task.reminder_at, "2026-03-05T09:00:00+08:00");
  ASSERT_TRUE(merged->copy);
  const SyncTaskRow& copy = *merged->copy;
  EXPECT_EQ(copy.id, kCopyId);
  EXPECT_EQ(copy.title, "本机标题（冲突副本）");
  EXPECT_EQ(copy.note, "本机备注");
  EXPECT_FALSE(copy.reminder_at) << "a reminder that did not clash rings on the task alone";
  EXPECT_EQ(copy.version, 1);
  EXPECT_TRUE(check_received_task(copy).ok()) << "a copy any backup takes";
}

TEST(SyncMerge, ACompletionIsNeverUndoneByAnEditThatDidNotSeeIt) {
  struct Case {
    const char* name;
    std::function<void(SyncTaskRow&)> local, remote;
    TodoStatus status;
    bool copy;
    bool with_base = true;
  };
  const Case cases[] = {
      {"completed here, started there", complete, [](SyncTaskRow& r) { r.status = TodoStatus::in_progress; },
       TodoStatus::completed, true},
      {"started here, completed there", [](SyncTaskRow& r) { r.status = TodoStatus::in_progress; }, complete,
       TodoStatus::completed, true},
      {"completed on both sides", complete,
       [](SyncTaskRow& r) {
         complete(r);
         r.completed_at = "2026-03-02T09:00:00.000Z";
       },
       TodoStatus::completed, false},
      // A restored row keeps no base: its completion may be one the service's reopen had seen.
      {"no base, completed here, reopened there", complete,
       [](SyncTaskRow& r) { r.status = TodoStatus::in_progress; }, TodoStatus::in_progress, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<MergedTask> merged =
        merge_changed_task(c.with_base ? std::optional<SyncTaskRow>(kBase) : std::nullopt,
                           changed("2026-03-03T00:00:00.000Z", c.local),
                           changed("2026-03-02T00:00:00.000Z", c.remote), kNow, kCopyId);
    ASSERT_TRUE(merged.ok()) << merged.message();
    EXPECT_EQ(merged->task.status, c.status);
    EXPECT_EQ(merged->copy.has_value(), c.copy);
    if (merged->copy) {
      EXPECT_EQ(merged->copy->status,
                c.status == TodoStatus::completed ? TodoStatus::in_progress : TodoStatus::completed)
          << "the status that lost";
    }
  }
}

// A deletion meets a change the deleting side never saw: one task stays, live or in the bin, and
// whatever lost a clash is kept beside it, never as a second live task of one deletion.
TEST(SyncMerge, ADeletionAndAChangeMadeWithoutSeeingIt) {
  const std::string deleted_at = "2026-03-02T00:00:00.000Z";
  auto deletes = [&](SyncTaskRow& r) { r.deleted_at = deleted_at; };
  auto deletes_and_retitles = [&](SyncTaskRow& r) {
    r.deleted_at = deleted_at;
    r.title = "删前改名";
  };
  auto retitles = [](SyncTaskRow& r) { r.title = "改名"; };
  auto nothing = [](SyncTaskRow&) {};
  struct Case {
    const char* name;
    bool with_base;
    std::function<void(SyncTaskRow&)> local;
    std::function<void(SyncTaskRow&)> remote;
    bool stays_deleted;
    bool undone;  // counted as a conflict
    enum { no_copy, live_copy, copy_in_the_bin } copy;
  };
  const Case cases[] = {
      {"a deletion there, a note here", true, [](SyncTaskRow& r) { r.note = "留着"; }, deletes, false, true,
       Case::no_copy},
      {"a deletion here, a title there", true, deletes, retitles, false, true, Case::no_copy},
      {"a deletion here after its own title, a title there", true, deletes_and_retitles, retitles, false,
       true, Case::copy_in_the_bin},
      // Without a base (a restored copy): the service's copy stands, this device's values beside it.
      {"no base, the service deleted, an older copy here", false, retitles, deletes, true, false,
       Case::copy_in_the_bin},
      {"no base, the service's copy is live, a deletion here", false, deletes_and_retitles, nothing, false,
       false, Case::copy_in_the_bin},
      {"no base, the same values deleted there", false, nothing, deletes, true, false, Case::no_copy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyncTaskRow local = changed("2026-03-03T00:00:00.000Z", c.local);
    const SyncTaskRow remote = changed("2026-03-02T00:00:00.000Z", c.remote);
    const std::optional<SyncTaskRow> base = c.with_base ? std::optional<SyncTaskRow>(kBase) : std::nullopt;
    Result<MergedTask> merged = merge_changed_task(base, local, remote, kNow, kCopyId);
    ASSERT_TRUE(merged.ok()) << merged.message();
    EXPECT_EQ(merged->task.deleted_at.has_value(), c.stays_deleted);
    EXPECT_EQ(merged->deletion_undone, c.undone);
    ASSERT_EQ(merged->copy.has_value(), c.copy != Case::no_copy);
    if (merged->copy) {
      EXPECT_EQ(merged->copy->deleted_at.has_value(), c.copy == Case::copy_in_the_bin);
    }
  }
}

TEST(SyncMerge, AgreeingChangesMakeNoCopyAndACopyOfACopyIsNamedOnce) {
  // Two devices moved the task to the same stage, each stamping when it began by its own clock.
  auto started = [](const char* at) {
    return [at](SyncTaskRow& r) {
      r.status = TodoStatus::in_progress;
      r.workflow = WorkflowTaskState{"doing", std::string(at), {}};
    };
  };
  Result<MergedTask> same = merge_changed_task(
      kBase, changed("2026-03-03T00:00:00.000Z", started("2026-03-03T00:00:00.000Z")),
      changed("2026-03-02T00:00:00.000Z", started("2026-03-02T23:59:57.000Z")), kNow, kCopyId);
  ASSERT_TRUE(same.ok()) << same.message();
  EXPECT_FALSE(same->copy) << "the same stage on both sides is no clash";

  const std::string copy_title = std::string("合同") + std::string(kConflictCopyMark);
  SyncTaskRow base = kBase;
  base.title = copy_title;
  auto noted = [](const char* note) { return [note](SyncTaskRow& r) { r.note = note; }; };
  SyncTaskRow local = changed("2026-03-03T00:00:00.000Z", noted("这边"));
  SyncTaskRow remote = changed("2026-03-02T00:00:00.000Z", noted("那边"));
  local.title = remote.title = copy_title;
  Result<MergedTask> again = merge_changed_task(base, local, remote, kNow, kCopyId);
  ASSERT_TRUE(again.ok() && again->copy);
  EXPECT_EQ(again->copy->title, copy_title);
}

TEST(SyncMerge, ACompletedRepeatingTaskKeepsItsRuleAndLinkWhileTheCopyStartsNoSeries) {
  SyncTaskRow base = repeating_base();
  SyncTaskRow local = base;
  local.updated_at = "2026-03-03T00:00:00.000Z";
  local.version = 3;
  complete(local);
  local.title = "本机标题";
  local.repeat_completion = RepeatCompletion{derive_repeat_child_id(kId).value(), 1, std::nullopt};
  SyncTaskRow remote = base;
  remote.updated_at = "2026-03-02T00:00:00.000Z";
  remote.version = 3;
  remote.title = "云端标题";
  remote.repeat = std::optional<RepeatRule>();  // the rule removed there
  Result<MergedTask> merged = merge_changed_task(base, local, remote, kNow, kCopyId);
  ASSERT_TRUE(merged.ok()) << merged.message();
  EXPECT_EQ(merged->task.status, TodoStatus::completed);
  EXPECT_EQ(merged->task.repeat_completion, local.repeat_completion);
  ASSERT_TRUE(merged->task.repeat && *merged->task.repeat) << "the completion's link needs its rule";
  ASSERT_TRUE(merged->copy);
  EXPECT_FALSE(merged->copy->repeat_completion);
  EXPECT_FALSE(merged->copy->repeat_source_id);
  EXPECT_FALSE(merged->copy->deleted_at);
}

// A copy that does not carry the steps or the repeat data does not speak for them, and a repeating
// task never ends without the due date its rule needs (a restored device against a service copy
// pushed by a device that never had the rule).
TEST(SyncMerge, AFamilyOneSideDoesNotCarryStaysAndARuleKeepsItsDueDate) {
  SyncTaskRow base = repeating_base();
  base.steps = std::vector<TodoStep>{TodoStep{"s1", "备料", false}};
  SyncTaskRow local = base;
  local.updated_at = "2026-03-03T00:00:00.000Z";
  local.version = 3;
  local.note = "本机备注";
  SyncTaskRow remote = base;
  remote.updated_at = "2026-03-02T00:00:00.000Z";
  remote.version = 4;
  remote.title = "云端标题";
  remote.repeat.reset();
  remote.steps.reset();
  remote.due_at.reset();
  Result<MergedTask> merged = merge_changed_task(base, local, remote, kNow, kCopyId);
  ASSERT_TRUE(merged.ok()) << merged.message();
  EXPECT_EQ(merged->task.title, "云端标题");
  EXPECT_EQ(merged->task.note, "本机备注");
  ASSERT_TRUE(merged->task.repeat && *merged->task.repeat) << "the rule stays";
  EXPECT_EQ(merged->task.steps, base.steps) << "the steps stay";
  EXPECT_EQ(merged->task.due_at, base.due_at) << "the rule keeps its due date";
  ASSERT_TRUE(merged->copy) << "the cleared due date is kept beside it";
  EXPECT_FALSE(merged->copy->due_at);
  EXPECT_FALSE(merged->copy->repeat && *merged->copy->repeat);
  EXPECT_TRUE(check_received_task(merged->task).ok());
}

TEST(SyncMerge, AStepCompletionGoesWhereItNoLongerExplainsTheStatus) {
  SyncTaskRow local = changed("2026-03-03T00:00:00.000Z", [](SyncTaskRow& r) {
    r.steps = std::vector<TodoStep>{{"s1", "装系统", true}};
    complete(r);
    r.step_completion = StepCompletion{TodoStatus::pending, "s1"};
  });
  // There the list was replaced, without the ticked step.
  SyncTaskRow remote = changed("2026-03-02T00:00:00.000Z", [](SyncTaskRow& r) {
    r.steps = std::vector<TodoStep>{{"s2", "装驱动", false}};
  });
  Result<MergedTask> merged = merge_changed_task(kBase, local, remote, kNow, kCopyId);
  ASSERT_TRUE(merged.ok()) << merged.message();
  EXPECT_EQ(merged->task.status, TodoStatus::completed);
  EXPECT_FALSE(merged->task.step_completion);
  EXPECT_TRUE(check_received_task(merged->task).ok());
  ASSERT_TRUE(merged->copy) << "the two lists clashed";
  EXPECT_EQ(merged->copy->steps, local.steps);
}

TEST(SyncMerge, RevisionsGoAboveBoth) {
  SyncTaskRow local = kBase;
  local.version = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(restamped_above(local, kBase, kNow).message(), kSyncVersionTooLargeMessage);
  // A clock behind the service's copy still lands above it.
  SyncTaskRow ahead = task("2026-05-01T00:00:00.000Z", 7);
  Result<SyncTaskRow> raised = restamped_above(kBase, ahead, kNow);
  ASSERT_TRUE(raised.ok());
  EXPECT_EQ(raised->version, 8);
  EXPECT_EQ(raised->updated_at, "2026-05-01T00:00:00.001Z");
  EXPECT_TRUE(revision_newer(*raised, ahead));
  EXPECT_EQ(raised->title, kBase.title);
  // A stamp kept in a local offset sorts after a UTC one as text though it is earlier: the new
  // stamp is later by both orders.
  SyncTaskRow restored = task("2026-05-01T08:00:00.500+08:00", 7);
  raised = restamped_above(kBase, restored, kNow);
  ASSERT_TRUE(raised.ok());
  EXPECT_EQ(raised->updated_at, "2026-05-01T08:00:00.501+08:00");
  EXPECT_GT(raised->updated_at, restored.updated_at);
  EXPECT_TRUE(revision_newer(*raised, restored));
}

TEST(SyncMerge, OnlyWhatAPullPageCanHoldIsPushed) {
  EXPECT_TRUE(fits_pull_page(kLargestSyncedTask));
  EXPECT_FALSE(fits_pull_page(kLargestSyncedTask + 1));
  EXPECT_LT(kLargestSyncedTask, 1'048'576u);
}

// Device B pushed `pushed` on kBase and the service took it; then a copy arrived that another
// device's run pushed after it, having pulled before it landed, or after having seen it.
TEST(SyncMerge, ACopyReceivedAfterATakenPush) {
  auto edit = [](std::int64_t version, const std::function<void(SyncTaskRow&)>& change) {
    SyncTaskRow r = kBase;
    r.updated_at = "2026-03-02T00:00:0" + std::to_string(version) + ".000Z";
    r.version = version;
    change(r);
    return r;
  };
  auto retitled = [](SyncTaskRow& r) { r.title = "乙改"; };
  auto noted = [](SyncTaskRow& r) { r.note = "甲备注"; };
  const SyncTaskRow pushed = edit(3, retitled);
  SyncTaskRow completed = edit(3, complete);
  SyncTaskRow on_push = pushed;  // a copy made on the push
  on_push.note = "甲备注";
  on_push.version = 4;
  on_push.updated_at = "2026-03-02T00:00:04.000Z";
  SyncTaskRow retitled_on_push = on_push;
  retitled_on_push.note.clear();
  retitled_on_push.title = "甲又改";
  SyncTaskRow as_often = edit(3, noted);  // as many writes as the push, stamped later
  as_often.updated_at = "2026-03-02T00:00:09.000Z";
  SyncTaskRow retitled_beside = as_often;
  retitled_beside.note.clear();
  retitled_beside.title = "甲又改";
  SyncTaskRow later_here = pushed;  // the push, and a change made here since
  later_here.customer_name = "客户乙";
  later_here.version = 4;
  struct Case {
    const char* name;
    SyncTaskRow push_base, pushed, local, remote;
    bool replaced;
    std::string title, note, customer;
    TodoStatus status;
    std::optional<std::string> copy_title;
    std::optional<TodoStatus> copy_status;
  };
  const std::string old_copy = std::string("合同") + std::string(kConflictCopyMark);
  const Case cases[] = {
      {"never saw the push, wrote as often: the versions tell", kBase, pushed, pushed, as_often, true, "乙改",
       "甲备注", "客户", TodoStatus::pending, std::nullopt, std::nullopt},
      {"never saw the push, wrote more often: the old title goes beside", kBase, pushed, pushed,
       edit(5, noted), true, "乙改", "甲备注", "客户", TodoStatus::pending, old_copy, TodoStatus::pending},
      {"made on the push: settled as any copy", kBase, pushed, pushed, on_push, false, "", "", "",
       TodoStatus::pending, std::nullopt, std::nullopt},
      {"made on the push, the pushed title written again: settled as any copy", kBase, pushed, pushed,
       retitled_on_push, false, "", "", "", TodoStatus::pending, std::nullopt, std::nullopt},
      {"never saw the push, retitled too, wrote as often: both kept", kBase, pushed, pushed, retitled_beside,
       true, "甲又改", "", "客户", TodoStatus::pending, "乙改" + std::string(kConflictCopyMark),
       TodoStatus::pending},
      {"a change here since the push stays", kBase, pushed, later_here, edit(5, noted), true, "乙改",
       "甲备注", "客户乙", TodoStatus::pending, old_copy, TodoStatus::pending},
      {"a completion pushed, the copy wrote more often: the completion stays", kBase, completed, completed,
       edit(5, noted), true, "合同", "甲备注", "客户", TodoStatus::completed, old_copy, TodoStatus::pending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<PushMerge> out = merge_over_push(c.push_base, c.pushed, c.local, c.remote, kNow, kCopyId);
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_FALSE(out->take_copy);
    if (!c.replaced) {
      EXPECT_FALSE(out->merged);
      continue;
    }
    ASSERT_TRUE(out->merged);
    const SyncTaskRow& merged = out->merged->task;
    EXPECT_EQ(merged.title, c.title);
    EXPECT_EQ(merged.note, c.note);
    EXPECT_EQ(merged.customer_name, c.customer);
    EXPECT_EQ(merged.status, c.status);
    EXPECT_GT(merged.version, std::max(c.local.version, c.remote.version));
    EXPECT_TRUE(revision_newer(merged, c.remote) && revision_newer(merged, c.local));
    EXPECT_EQ(out->merged->copy.has_value(), c.copy_title.has_value());
    if (out->merged->copy && c.copy_title) {
      EXPECT_EQ(out->merged->copy->title, *c.copy_title);
      EXPECT_EQ(out->merged->copy->status, *c.copy_status);
      EXPECT_EQ(out->merged->copy->id, kCopyId);
    }
  }
  // The push completed the task; a merge there that saw it kept the task open and put the
  // completion into a conflict copy, which came with it: settled as any copy, not merged again.
  SyncTaskRow kept_open = edit(5, noted);
  SyncTaskRow completion_beside = completed;
  completion_beside.id = kCopyId;
  completion_beside.title += kConflictCopyMark;
  completion_beside.version = 1;
  completion_beside.updated_at = kept_open.updated_at;
  const SyncTaskRow with_copy[] = {kept_open, completion_beside};
  Result<PushMerge> seen = merge_over_push(kBase, completed, completed, kept_open, kNow, kCopyId, with_copy);
  ASSERT_TRUE(seen.ok()) << seen.message();
  EXPECT_FALSE(seen->merged);
  EXPECT_FALSE(seen->take_copy);
  // A task of the person's own whose title ends as a copy's, or a copy a later merge made: not the
  // one that merge wrote beside this task, so the completion is kept here.
  for (auto fake : std::initializer_list<std::function<void(SyncTaskRow&)>>{
           [](SyncTaskRow& r) { r.version = 2; },
           [](SyncTaskRow& r) { r.updated_at = "2026-03-02T00:00:09.000Z"; }}) {
    SyncTaskRow own = completion_beside;
    fake(own);
    const SyncTaskRow with_own[] = {kept_open, own};
    Result<PushMerge> kept = merge_over_push(kBase, completed, completed, kept_open, kNow, kCopyId, with_own);
    ASSERT_TRUE(kept.ok()) << kept.message();
    ASSERT_TRUE(kept->merged);
    EXPECT_EQ(kept->merged->task.status, TodoStatus::completed);
  }
  // The push deleted the task; a merge elsewhere kept it live for a note made there without seeing
  // the deletion: the copy holds all there is, and is taken as it is, not rewritten once more.
  const SyncTaskRow deleted = edit(3, [](SyncTaskRow& r) { r.deleted_at = "2026-03-02T00:00:03.000Z"; });
  Result<PushMerge> kept_live = merge_over_push(kBase, deleted, deleted, edit(5, noted), kNow, kCopyId);
  ASSERT_TRUE(kept_live.ok()) << kept_live.message();
  EXPECT_TRUE(kept_live->take_copy);
  EXPECT_FALSE(kept_live->merged);
}

}  // namespace
}  // namespace larkwell
