#pragma once
// One task as the sync reads of the store return it and the sync writes take it: the task record
// without its next reminder, plus the deletion time and the row's version, and with the checklist
// and the repeat rule only where the row speaks for them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/repeat.h"
#include "records/step.h"
#include "records/todo_status.h"
#include "records/workflow.h"

namespace larkwell {

struct SyncTaskRow {
  std::string id;
  std::string customer_name;
  std::string category;
  std::string title;
  std::string note;
  TodoStatus status = TodoStatus::pending;
  std::string received_at;
  std::optional<std::string> start_at;
  std::optional<std::string> due_at;
  std::optional<std::string> reminder_at;
  std::int64_t reminder_revision = 0;
  std::optional<std::string> urgent_at;
  std::optional<std::string> waiting_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> archived_at;
  std::optional<std::string> deleted_at;
  std::vector<std::string> attachment_paths;
  std::int64_t version = 0;
  std::string updated_at;
  std::optional<std::string> created_at;  // absent when the row does not know it
  // Absent: the row does not speak for the checklist. Present: the list, possibly empty.
  std::optional<std::vector<TodoStep>> steps;
  std::optional<StepCompletion> step_completion;
  std::optional<WorkflowTaskState> workflow;
  // Outer absent: nothing known about the rule. Inner absent: known to have no rule.
  std::optional<std::optional<RepeatRule>> repeat;
  std::optional<RepeatCompletion> repeat_completion;
  std::optional<std::string> repeat_source_id;

  bool operator==(const SyncTaskRow&) const = default;
};

}  // namespace larkwell
