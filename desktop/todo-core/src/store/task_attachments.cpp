#include "store/task_attachments.h"

#include <algorithm>

#include "base/time.h"
#include "records/string_list_json.h"
#include "store/list.h"
#include "store/rows.h"
#include "store/storage.h"

namespace larkwell {

Result<TodoTask> set_task_attachments(sqlite::Connection& db, std::string_view id,
                                      const std::vector<std::string>& attachment_ids) {
  // The list is read and written back extended: the write lock is taken before the read.
  return in_transaction(
      db,
      [&]() -> Result<TodoTask> {
        LARKWELL_TRY(TodoTask task, load_live_task(db, id));
        std::vector<std::string> merged = task.attachment_paths;
        for (const std::string& attachment : attachment_ids) {
          if (std::find(merged.begin(), merged.end(), attachment) == merged.end())
            merged.push_back(attachment);
        }
        if (merged.size() == task.attachment_paths.size()) return task;
        std::string now = now_timestamp();
        auto update = [&]() -> Status {
          LARKWELL_TRY(sqlite::Statement statement,
                       db.cached("UPDATE todo_tasks SET attachment_paths=?2, updated_at=?3, "
                                 "version=version+1 WHERE id=?1 AND deleted_at IS NULL"));
          LARKWELL_TRY_STATUS(statement.bind_all(task.id, string_list_text(merged), now));
          return statement.run();
        };
        LARKWELL_TRY_STATUS(storage(update()));
        return load_live_task(db, task.id);
      },
      TransactionKind::immediate);
}

Result<std::set<std::string>> collect_referenced_attachments(sqlite::Connection& db) {
  Result<sqlite::Statement> statement = db.prepare("SELECT attachment_paths FROM todo_tasks");
  if (!statement.ok()) return storage_failure(statement.error());
  std::set<std::string> referenced;
  for (;;) {
    Result<bool> more = statement->step();
    if (!more.ok()) return storage_failure(more.error());
    if (!*more) return referenced;
    if (statement->column_type(0) != SQLITE_TEXT)
      return fail(std::string(kAttachmentReferencesDamagedMessage));
    auto ids = parse_string_list_json(statement->column_text(0));
    if (!ids.ok()) return fail(std::string(kAttachmentReferencesDamagedMessage));
    referenced.insert(ids->begin(), ids->end());
  }
}

}  // namespace larkwell
