#pragma once
// One task row as a backup holds it: the task, and the row's own columns that the task record does
// not carry. The two flags say what the task alone does not show: that a task without steps, or
// without a repeat rule, is known to have none.

#include <cstdint>
#include <optional>
#include <string>

#include "records/task.h"

namespace larkwell {

struct BackupRecord {
  std::optional<bool> repeat_known;
  std::optional<bool> steps_known;
  TodoTask task;
  std::string created_at;  // as stored, possibly empty
  std::optional<std::string> deleted_at;
  std::int64_t version = 0;

  bool operator==(const BackupRecord&) const = default;
};

}  // namespace larkwell
