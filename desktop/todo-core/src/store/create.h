#pragma once
// Turning task input into stored tasks: one to twenty drafts in one transaction, all or nothing.
// A new task starts pending at version 1; with a reminder time it starts at reminder revision 1
// with one scheduled reminder row. Its first workflow stage, repeat rule and checklist are written
// in the same transaction.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "attachments/files.h"
#include "base/result.h"
#include "records/task.h"
#include "records/todo_draft.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::size_t kMaxDraftsPerSave = 20;
inline constexpr std::string_view kDraftCountMessage = "一次可保存1至20条待办";
inline constexpr std::string_view kTaskNotSavedMessage = "任务未保存";

// The attachment folder ready for use, or the message of what kept it from being prepared (as the
// open storage holds it).
using AttachmentRootState = std::variant<AttachmentRoot, std::string>;

// Every attachment id of the draft must name a stored attachment (`resolve_attachment_path`), so
// that no draft, whoever made it, stores a reference outside the attachment folder. The folder is
// needed only when the draft has ids; the first failure's message is returned.
Status check_draft_attachments(const AttachmentRootState& attachments, const TodoDraft& draft);

// The stored tasks in draft order. Checks the count, then each draft's attachments, then each
// draft's fields, before anything is written; the first failure is returned and nothing is stored.
Result<std::vector<TodoTask>> save_drafts(sqlite::Connection& db, const std::vector<TodoDraft>& drafts,
                                          const AttachmentRootState& attachments);

// `save_drafts` of one draft.
Result<TodoTask> create_task(sqlite::Connection& db, const TodoDraft& draft,
                             const AttachmentRootState& attachments);

}  // namespace larkwell
