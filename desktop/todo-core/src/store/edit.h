#pragma once
// Writing a task's edit form: texts, times, attachments, and optionally its repeat rule and
// checklist, in one transaction. An edit may not quietly break what a repeating or finished task
// depends on: a repeating task keeps a due time, a completed task keeps its schedule while it
// repeats, and a completed or archived task keeps its checklist. A changed reminder text starts a
// new reminder revision.

#include <string_view>

#include "base/result.h"
#include "records/task.h"
#include "records/todo_draft.h"
#include "sqlite/connection.h"
#include "store/steps.h"

namespace larkwell {

inline constexpr std::string_view kRepeatKeepsDueMessage = "请先取消重复，再清除交付日期";
inline constexpr std::string_view kCompletedRepeatWithNextMessage =
    "请编辑下一次任务，或先撤回完成后修改排期和重复规则";
inline constexpr std::string_view kCompletedScheduleMessage = "请先撤回完成，再修改排期和重复规则";

// The task as stored afterwards. The caller has checked `expectedUpdatedAt` and the attachment
// ids; every successful edit raises `version` and renews `updated_at`, even when nothing changed.
Result<TodoTask> update_task(sqlite::Connection& db, std::string_view id, const TodoDraft& draft);

}  // namespace larkwell
