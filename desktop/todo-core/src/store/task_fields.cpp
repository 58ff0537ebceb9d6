#include "store/task_fields.h"

#include "base/text.h"
#include "base/time.h"
#include "repeat/rule_check.h"
#include "store/steps.h"

namespace larkwell {

namespace {

bool parses(const std::string& text) { return parse_rfc3339(text).has_value(); }

// The first `count` scalar values of well-formed UTF-8 (trimmed user text).
std::string first_characters(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

}  // namespace

Result<TodoDraft> check_task_fields(const TodoDraft& draft) {
  TodoDraft checked = draft;
  if (const auto* rule = std::get_if<RepeatRule>(&draft.repeat)) {
    LARKWELL_TRY_STATUS(check_repeat_due(*rule, draft.due_at));
  }
  if (draft.steps) {
    LARKWELL_TRY(checked.steps, normalize_steps(*draft.steps));
  }
  checked.customer_name = trim_white_space(draft.customer_name);
  checked.category = first_characters(trim_white_space(draft.category), kMaxCategoryCharacters);
  checked.title = trim_white_space(draft.title);
  checked.note = trim_white_space(draft.note);
  // The table's check (length(trim(title)) > 0) counts characters only up to the first NUL, so a
  // title that begins with one is as empty to the store as a blank one.
  if (checked.title.empty() || checked.title.front() == '\0') return fail(std::string(kTitleMissingMessage));
  if (!parses(draft.received_at)) return fail(std::string(kReceivedAtInvalidMessage));
  if (draft.due_at && !parses(*draft.due_at)) return fail(std::string(kDueAtInvalidMessage));
  if (draft.reminder_at && !parses(*draft.reminder_at)) return fail(std::string(kReminderAtInvalidMessage));
  return checked;
}

Status check_task_record_fields(const TodoTask& task) {
  // The checks of check_task_fields in its order; a record is checked by the thousand, and the
  // draft's copies of every text were most of its cost.
  if (task.repeat) LARKWELL_TRY_STATUS(check_repeat_due(*task.repeat, task.due_at));
  if (!task.steps.empty()) LARKWELL_TRY_STATUS(normalize_steps(task.steps));
  const std::string title = trim_white_space(task.title);
  if (title.empty() || title.front() == '\0') return fail(std::string(kTitleMissingMessage));
  if (!parses(task.received_at)) return fail(std::string(kReceivedAtInvalidMessage));
  if (task.due_at && !parses(*task.due_at)) return fail(std::string(kDueAtInvalidMessage));
  if (task.reminder_at && !parses(*task.reminder_at)) return fail(std::string(kReminderAtInvalidMessage));
  return {};
}

}  // namespace larkwell
