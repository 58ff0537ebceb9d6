#include "store/create.h"

#include "base/time.h"
#include "base/uuid.h"
#include "store/list.h"
#include "store/reminders.h"
#include "store/repeat.h"
#include "store/rows.h"
#include "store/steps.h"
#include "store/storage.h"
#include "store/task_fields.h"
#include "store/workflow.h"

namespace larkwell {

namespace {

constexpr std::string_view kInsertTask =
    "INSERT INTO todo_tasks(id, customer_name, category, title, note, status, received_at, start_at, "
    "due_at, reminder_at, reminder_revision, attachment_paths, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)";
// The same row with its stage, where the schema has the column: one statement instead of an insert
// and an update of the row just written.
constexpr std::string_view kInsertTaskWithWorkflow =
    "INSERT INTO todo_tasks(id, customer_name, category, title, note, status, received_at, start_at, "
    "due_at, reminder_at, reminder_revision, attachment_paths, created_at, updated_at, workflow) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13)";

// The rule to store, when the draft gives one or clears it.
std::optional<std::optional<RepeatRule>> given_rule(const DraftRepeat& repeat) {
  if (std::holds_alternative<RepeatNotGiven>(repeat)) return std::nullopt;
  if (const auto* rule = std::get_if<RepeatRule>(&repeat)) return std::optional<RepeatRule>(*rule);
  return std::optional<RepeatRule>();
}

// The task as the insert stored it, for a draft without a reminder or a repeat rule on a schema with
// the stage column: each column the insert leaves out holds its default (no steps, no completion
// of one, no rule, no marks). Reading the row back was a twentieth of a create's time.
TodoTask inserted_task(const TodoDraft& draft, std::string id, std::string now) {
  TodoTask task;
  task.workflow = WorkflowTaskState{"pending", std::nullopt, {}};
  task.id = std::move(id);
  task.customer_name = draft.customer_name;
  task.category = draft.category;
  task.title = draft.title;
  task.note = draft.note;
  task.status = TodoStatus::pending;
  task.created_at = now;
  task.received_at = draft.received_at;
  task.start_at = draft.start_at;
  task.due_at = draft.due_at;
  task.attachment_paths = draft.attachment_paths;
  task.updated_at = std::move(now);
  return task;
}

Result<TodoTask> store_draft(sqlite::Connection& db, const TodoDraft& draft) {
  const std::string attachments = string_list_text(draft.attachment_paths);
  const std::string id = new_uuid_v4();
  const std::string now = now_timestamp();
  const std::int64_t revision = draft.reminder_at ? 1 : 0;
  LARKWELL_TRY(bool staged, workflow_column_present(db));
  auto insert = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement, db.cached(staged ? kInsertTaskWithWorkflow : kInsertTask));
    LARKWELL_TRY_STATUS(statement.bind_all(id, draft.customer_name, draft.category, draft.title, draft.note,
                                           draft.received_at, draft.start_at, draft.due_at, draft.reminder_at,
                                           revision, attachments, now));
    if (staged) LARKWELL_TRY_STATUS(statement.bind(13, initial_workflow_column_text()));
    return statement.run();
  };
  LARKWELL_TRY_STATUS(storage(insert()));
  const auto rule = given_rule(draft.repeat);
  TodoTask task;
  if (staged && !rule && !draft.reminder_at) {
    task = inserted_task(draft, id, now);
  } else {
    if (rule) LARKWELL_TRY_STATUS(store_repeat_rule(db, id, *rule));
    if (draft.reminder_at) {
      LARKWELL_TRY_STATUS(insert_scheduled_reminder(db, id, revision, *draft.reminder_at));
    }
    LARKWELL_TRY(task, load_live_task(db, id));
  }
  if (draft.steps) return write_task_steps(db, task, *draft.steps, draft.completed_step_id, now);
  return task;
}

}  // namespace

Status check_draft_attachments(const AttachmentRootState& attachments, const TodoDraft& draft) {
  if (draft.attachment_paths.empty()) return {};
  if (const auto* unavailable = std::get_if<std::string>(&attachments)) return fail(*unavailable);
  const auto& root = std::get<AttachmentRoot>(attachments);
  for (const std::string& id : draft.attachment_paths) {
    LARKWELL_TRY_STATUS(resolve_attachment_path(root, id));
  }
  return {};
}

Result<std::vector<TodoTask>> save_drafts(sqlite::Connection& db, const std::vector<TodoDraft>& drafts,
                                          const AttachmentRootState& attachments) {
  if (drafts.empty() || drafts.size() > kMaxDraftsPerSave) return fail(std::string(kDraftCountMessage));
  for (const TodoDraft& draft : drafts) {
    LARKWELL_TRY_STATUS(check_draft_attachments(attachments, draft));
  }
  std::vector<TodoDraft> checked;
  checked.reserve(drafts.size());
  for (const TodoDraft& draft : drafts) {
    LARKWELL_TRY(TodoDraft fields, check_task_fields(draft));
    checked.push_back(std::move(fields));
  }
  return in_transaction(db, [&]() -> Result<std::vector<TodoTask>> {
    std::vector<TodoTask> stored;
    stored.reserve(checked.size());
    for (const TodoDraft& draft : checked) {
      LARKWELL_TRY(TodoTask task, store_draft(db, draft));
      stored.push_back(std::move(task));
    }
    return stored;
  });
}

Result<TodoTask> create_task(sqlite::Connection& db, const TodoDraft& draft,
                             const AttachmentRootState& attachments) {
  LARKWELL_TRY(std::vector<TodoTask> stored, save_drafts(db, {draft}, attachments));
  if (stored.empty()) return fail(std::string(kTaskNotSavedMessage));
  return std::move(stored.back());
}

}  // namespace larkwell
