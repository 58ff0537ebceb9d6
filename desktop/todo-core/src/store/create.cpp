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

// The rule to store, when the draft gives one or clears it.
std::optional<std::optional<RepeatRule>> given_rule(const DraftRepeat& repeat) {
  if (std::holds_alternative<RepeatNotGiven>(repeat)) return std::nullopt;
  if (const auto* rule = std::get_if<RepeatRule>(&repeat)) return std::optional<RepeatRule>(*rule);
  return std::optional<RepeatRule>();
}

Result<TodoTask> store_draft(sqlite::Connection& db, const TodoDraft& draft) {
  const std::string attachments = string_list_text(draft.attachment_paths);
  const std::string id = new_uuid_v4();
  const std::string now = now_timestamp();
  const std::int64_t revision = draft.reminder_at ? 1 : 0;
  auto insert = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement, db.cached(kInsertTask));
    LARKWELL_TRY_STATUS(statement.bind_all(id, draft.customer_name, draft.category, draft.title, draft.note,
                                           draft.received_at, draft.start_at, draft.due_at, draft.reminder_at,
                                           revision, attachments, now));
    return statement.run();
  };
  LARKWELL_TRY_STATUS(storage(insert()));
  LARKWELL_TRY_STATUS(init_task_workflow(db, id));
  if (auto rule = given_rule(draft.repeat)) {
    LARKWELL_TRY_STATUS(store_repeat_rule(db, id, *rule));
  }
  if (draft.reminder_at) {
    LARKWELL_TRY_STATUS(insert_scheduled_reminder(db, id, revision, *draft.reminder_at));
  }
  LARKWELL_TRY(TodoTask task, load_live_task(db, id));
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
