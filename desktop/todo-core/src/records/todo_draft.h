#pragma once
// What the task editor (and a captured draft) sends for one task: the task input of the create
// and edit commands. Texts are kept exactly as sent; the store checks them.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/repeat.h"
#include "records/step.h"
#include "records/task.h"

namespace larkwell {

// `repeat` has three states that an edit treats differently: not given keeps the task's rule,
// no rule (JSON null) removes it, a rule replaces it.
struct RepeatNotGiven {
  bool operator==(const RepeatNotGiven&) const = default;
};
struct NoRepeatRule {
  bool operator==(const NoRepeatRule&) const = default;
};
using DraftRepeat = std::variant<RepeatNotGiven, NoRepeatRule, RepeatRule>;

struct TodoDraft {
  DraftRepeat repeat;
  std::optional<std::vector<TodoStep>> steps;  // none, or the checklist (an empty one included)
  std::optional<std::string> completed_step_id;
  std::string customer_name;
  std::string category;  // empty when not given
  std::string title;
  std::string note;
  std::string received_at;
  std::optional<std::string> start_at;
  std::optional<std::string> due_at;
  std::optional<std::string> reminder_at;
  std::vector<std::string> attachment_paths;

  bool operator==(const TodoDraft&) const = default;
};

// The draft that gives a task its own fields again: its rule (when it has one) and its checklist
// included.
TodoDraft draft_of(const TodoTask& task);

}  // namespace larkwell
