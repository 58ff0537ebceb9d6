#pragma once
// The checks of one task input (a `TodoDraft`) before anything touches the database: creation,
// editing and the validation of backup records all run them.

#include <string_view>

#include "base/result.h"
#include "records/task.h"
#include "records/todo_draft.h"

namespace larkwell {

inline constexpr std::size_t kMaxCategoryCharacters = 24;

inline constexpr std::string_view kTitleMissingMessage = "请填写任务内容";
inline constexpr std::string_view kReceivedAtInvalidMessage = "接收日期无效，请重新选择";
inline constexpr std::string_view kDueAtInvalidMessage = "完成日期无效，请重新选择或清空";
inline constexpr std::string_view kReminderAtInvalidMessage = "提醒时间无效，请重新选择或清空";

// The draft with its texts trimmed, its category cut to 24 characters and its steps normalized;
// or the first failure's message, in this order: the repeat rule with the due time, the steps, an
// empty title, the received, due and reminder times. The times keep their exact text: they only
// have to parse as RFC 3339 date-times. Nothing compares them with each other or with now.
Result<TodoDraft> check_task_fields(const TodoDraft& draft);
// check_task_fields of the task's draft (draft_of), its failures alone: nothing is copied.
Status check_task_record_fields(const TodoTask& task);

}  // namespace larkwell
