#include "records/todo_draft_args.h"

#include "records/repeat_rule_args.h"

namespace larkwell {
namespace {

using json::Value;

Status read_repeat(const Value& v, TodoDraft& d) {
  if (v.is_null()) {
    d.repeat = NoRepeatRule{};
    return {};
  }
  LARKWELL_TRY(RepeatRule rule, read_repeat_rule(v));
  d.repeat = std::move(rule);
  return {};
}

// In the array form only `dueAt` among the optional members must still be given: `repeat`,
// `steps`, `completedStepId`, `category`, `startAt` and `reminderAt` may be left off.
const json::Member<TodoDraft> draft_members[] = {
    {"repeat", json::may_be_left_off, read_repeat},
    {"steps", json::may_be_left_off,
     [](const Value& v, TodoDraft& d) {
       return json::assign(json::read_optional(v, read_todo_steps), d.steps);
     }},
    {"completedStepId", json::may_be_left_off,
     [](const Value& v, TodoDraft& d) { return json::read_into(v, d.completed_step_id); }},
    {"customerName", json::required,
     [](const Value& v, TodoDraft& d) { return json::read_into(v, d.customer_name); }},
    {"category", json::may_be_left_off,
     [](const Value& v, TodoDraft& d) { return json::read_into(v, d.category); }},
    {"title", json::required, [](const Value& v, TodoDraft& d) { return json::read_into(v, d.title); }},
    {"note", json::required, [](const Value& v, TodoDraft& d) { return json::read_into(v, d.note); }},
    {"receivedAt", json::required,
     [](const Value& v, TodoDraft& d) { return json::read_into(v, d.received_at); }},
    {"startAt", json::may_be_left_off,
     [](const Value& v, TodoDraft& d) { return json::read_into(v, d.start_at); }},
    {"dueAt", json::may_be_absent, [](const Value& v, TodoDraft& d) { return json::read_into(v, d.due_at); }},
    {"reminderAt", json::may_be_left_off,
     [](const Value& v, TodoDraft& d) { return json::read_into(v, d.reminder_at); }},
    {"attachmentPaths", json::required,
     [](const Value& v, TodoDraft& d) { return json::read_into(v, d.attachment_paths); }},
};
const json::RecordShape<TodoDraft> draft_shape{"TodoDraft", json::UnknownMembers::skip, draft_members};

const json::Member<TodoStep> draft_step_members[] = {
    {"id", json::required, [](const Value& v, TodoStep& s) { return json::read_into(v, s.id); }},
    {"text", json::required, [](const Value& v, TodoStep& s) { return json::read_into(v, s.text); }},
    {"completed", json::may_be_left_off,
     [](const Value& v, TodoStep& s) { return json::read_into(v, s.completed); }},
};
const json::RecordShape<TodoStep> draft_step_shape{"TodoStep", json::UnknownMembers::skip,
                                                   draft_step_members};

}  // namespace

Result<TodoDraft> read_todo_draft(const Value& value) { return json::read_record(value, draft_shape); }

Result<std::vector<TodoDraft>> read_todo_drafts(const Value& value) {
  return json::read_sequence(value, read_todo_draft);
}

Result<TodoStep> read_todo_step(const Value& value) { return json::read_record(value, draft_step_shape); }

Result<std::vector<TodoStep>> read_todo_steps(const Value& value) {
  return json::read_sequence(value, read_todo_step);
}

Result<TodoStatus> read_todo_status(const Value& value) { return json::read_enum(value, todo_status_texts); }

Result<ReminderAction> read_reminder_action(const Value& value) {
  return json::read_enum(value, reminder_action_texts);
}

}  // namespace larkwell
