#pragma once
// The attachment ids that task rows name: adding ids to a task, and every id that any row names.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/task.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::string_view kAttachmentReferencesDamagedMessage = "截图记录损坏，操作已停止";

// Appends to the task's list, in the given order, each id it does not hold yet (each once), and
// returns the task. When nothing is new nothing is written. The caller has resolved every id in the
// attachment store; nothing here checks them again.
Result<TodoTask> set_task_attachments(sqlite::Connection& db, std::string_view id,
                                      const std::vector<std::string>& attachment_ids);

// Every attachment id that any task row names, deleted and archived rows included, in byte order.
// One row whose list cannot be read stops the whole operation.
Result<std::set<std::string>> collect_referenced_attachments(sqlite::Connection& db);

}  // namespace larkwell
