#pragma once
// A task's checklist: steps in checklist order, and what completing a step changed in the task.

#include <string>

#include "records/todo_status.h"

namespace larkwell {

struct TodoStep {
  std::string id;
  std::string text;
  bool completed = false;

  bool operator==(const TodoStep&) const = default;
};

// Kept while a step's completion has moved the task's status, so unticking can move it back.
struct StepCompletion {
  TodoStatus previous_status = TodoStatus::pending;
  std::string trigger_step_id;

  bool operator==(const StepCompletion&) const = default;
};

}  // namespace larkwell
