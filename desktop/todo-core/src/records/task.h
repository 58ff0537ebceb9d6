#pragma once
// The one task record that leaves the task store: command answers, backups, the floating ball.
// Members are declared in their wire order; times are kept exactly as the store produced them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/repeat.h"
#include "records/step.h"
#include "records/todo_status.h"
#include "records/workflow.h"

namespace larkwell {

struct TodoTask {
  std::optional<WorkflowTaskState> workflow;
  std::optional<RepeatRule> repeat;
  std::optional<RepeatCompletion> repeat_completion;
  std::optional<std::string> repeat_source_id;
  std::string id;
  std::vector<TodoStep> steps;
  std::optional<StepCompletion> step_completion;
  std::string customer_name;
  std::string category;  // empty for none
  std::string title;
  std::string note;
  TodoStatus status = TodoStatus::pending;
  std::string created_at;  // may be empty when not known
  std::string received_at;
  std::optional<std::string> start_at;
  std::optional<std::string> due_at;
  std::optional<std::string> reminder_at;
  std::int64_t reminder_revision = 0;
  // Earliest next trigger among the task's open reminder instances of its current revision.
  std::optional<std::string> reminder_next_at;
  std::optional<std::string> urgent_at;
  std::optional<std::string> waiting_at;
  std::optional<std::string> completed_at;
  std::vector<std::string> attachment_paths;  // stored attachment references, in order
  std::string updated_at;
  std::optional<std::string> archived_at;

  bool operator==(const TodoTask&) const = default;
};

}  // namespace larkwell
