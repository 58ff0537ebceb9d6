#include "records/todo_draft.h"

namespace larkwell {

TodoDraft draft_of(const TodoTask& task) {
  TodoDraft draft;
  if (task.repeat) draft.repeat = *task.repeat;
  draft.steps = task.steps;
  draft.customer_name = task.customer_name;
  draft.category = task.category;
  draft.title = task.title;
  draft.note = task.note;
  draft.received_at = task.received_at;
  draft.start_at = task.start_at;
  draft.due_at = task.due_at;
  draft.reminder_at = task.reminder_at;
  draft.attachment_paths = task.attachment_paths;
  return draft;
}

}  // namespace larkwell
